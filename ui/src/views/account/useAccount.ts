// The signed-in account as the windows show it: read at mount (which, with a stored token,
// also makes that account the active one), again on "auth:changed", "auth:logout" and
// "auth:credit_changed", and
// after a sign-in or sign-out started here.
import { useCallback, useEffect, useRef, useState } from "react";
import { reportFailure, type Advice } from "../../errors/errors";
import { errorText, listen } from "../../ipc/bridge";
import { authStatus, getServerBaseUrl, logout, startLogin, type AuthStatus } from "../../ipc/commands";

export type AccountView =
  | { phase: "loading" }
  // No product server is configured: developer mode with the person's own keys.
  | { phase: "noServer" }
  | { phase: "signedOut" }
  | { phase: "signedIn"; status: AuthStatus }
  | { phase: "offline"; message: string };

export type AccountAction = "signingIn" | "signingOut" | null;

export function accountView(status: AuthStatus): AccountView {
  return status.authenticated ? { phase: "signedIn", status } : { phase: "signedOut" };
}

// A sign-in declined in the browser changes nothing: whoever was signed in still is, and the
// sentence says so by name.
function declinedAdvice(message: string, before: AccountView): Advice | undefined {
  if (!message.includes("sign-in failed: access_denied") || before.phase !== "signedIn") return undefined;
  const who = before.status.email;
  return who ? { key: "errors.plain.signInDeclinedStillSignedIn", values: { email: who } } : undefined;
}

export function useAccount() {
  const [view, setView] = useState<AccountView>({ phase: "loading" });
  const [action, setAction] = useState<AccountAction>(null);
  const shown = useRef(view);
  shown.current = view;

  const refresh = useCallback(async (force = false) => {
    let base: string;
    try {
      base = await getServerBaseUrl();
    } catch {
      setView({ phase: "noServer" });
      return;
    }
    try {
      setView(accountView(await authStatus(base, force)));
    } catch (error) {
      setView({ phase: "offline", message: errorText(error) });
    }
  }, []);

  useEffect(() => {
    void refresh();
    const stops = ["auth:changed", "auth:logout", "auth:credit_changed"].map((event) => listen(event, () => void refresh()));
    stops.forEach((stop) => stop.catch((error) => console.warn("account events unavailable", errorText(error))));
    return () => stops.forEach((stop) => stop.then((unlisten) => unlisten()).catch(() => {}));
  }, [refresh]);

  const run = useCallback(
    async (kind: Exclude<AccountAction, null>, work: (base: string) => Promise<unknown>) => {
      setAction(kind);
      const before = shown.current;
      try {
        await work(await getServerBaseUrl());
      } catch (error) {
        const message = errorText(error);
        reportFailure(message, declinedAdvice(message, before));
      } finally {
        setAction(null);
        await refresh(true);
      }
    },
    [refresh],
  );

  const signIn = useCallback(() => run("signingIn", startLogin), [run]);
  const signOut = useCallback(() => run("signingOut", logout), [run]);
  return { view, action, refresh, signIn, signOut };
}

// "1,250" for the credit figures, in the interface language's digits.
export function creditText(status: AuthStatus, language: string | null): string {
  if (status.unlimitedQuota) return "∞";
  const credit = status.walletCredits ?? status.remainQuota;
  if (credit === null) return status.displayQuota ?? "–";
  try {
    return new Intl.NumberFormat(language ?? undefined).format(credit);
  } catch {
    return String(credit);
  }
}
