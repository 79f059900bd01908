// The request id of a plan change, kept per account in local storage so that a repeated
// attempt (after a payment the server asked for) sends the same id.
const PREFIX = "quorvil:subscription-change:";
const KEPT = /^[A-Za-z0-9_-]{8,80}$/;

const keyOf = (userId: number, change: string) => `${PREFIX}${userId}:${change}`;

export function changeRequestId(userId: number, change: string, storage: Storage = window.localStorage): string {
  const kept = storage.getItem(keyOf(userId, change));
  if (kept !== null && KEPT.test(kept)) return kept;
  const fresh = crypto.randomUUID();
  storage.setItem(keyOf(userId, change), fresh);
  return fresh;
}

// Every kept id of the account, once a change went through or was refused for good.
export function forgetChangeRequests(userId: number, storage: Storage = window.localStorage) {
  const prefix = `${PREFIX}${userId}:`;
  const keys: string[] = [];
  for (let index = 0; index < storage.length; index += 1) {
    const key = storage.key(index);
    if (key?.startsWith(prefix)) keys.push(key);
  }
  keys.forEach((key) => storage.removeItem(key));
}

// The address of a reply that asks for a payment first, else null.
export function paymentRequiredUrl(reply: unknown): string | null {
  if (typeof reply !== "object" || reply === null) return null;
  const { kind, url } = reply as { kind?: unknown; url?: unknown };
  return kind === "payment_required" && typeof url === "string" ? url : null;
}

// Whether the plan change may open `address`: https on the payment provider's billing host
// (`host`, from the key file), with no port and no user name or password.
export function isBillingAddress(address: string, host: string): boolean {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  return url.protocol === "https:" && url.hostname === host.toLowerCase() && url.port === "" && url.username === "" && url.password === "";
}
