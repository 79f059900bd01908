// The two roads out of a meeting: a public link (found, renewed or created on the product
// server, then refreshed when the meeting changed) and a delivery of the whole meeting to
// another account. A refusal is thrown as the text the person reads.
import {
  prepareSessionShare,
  sharingRequest,
  type SharedPackage,
} from "./sharingApi";
import {
  cleanMarkdown,
  deliveryKey,
  isOutdated,
  publishKey,
  rememberRecipient,
  updateBody,
  type Recipient,
  type ShareArtifact,
  type ShareRecord,
} from "./shareModel";
import type { MeetingsText } from "./meetingsText";

export const STALE_SUMMARY = "The transcript changed. Regenerate the summary before sharing this session.";
// How the product server says that no other account has the address.
const NO_ACCOUNT = "No other active account matches";

export interface Publication {
  share: ShareRecord;
  artifact: ShareArtifact;
  outdated: boolean;
}

// The package's artifact, unless it may not be published (a summary made before the transcript
// changed, or nothing to show).
export function publishable(pkg: SharedPackage, artifact: ShareArtifact | null, t: MeetingsText): ShareArtifact {
  if (artifact?.artifactType === "meeting_summary" && pkg.summarySpeakerNamesStale) throw STALE_SUMMARY;
  if (!artifact || artifact.content.trim() === "") throw t("sharing.nothingToShare");
  return artifact;
}

export async function publish(artifact: ShareArtifact, user: number, nowSeconds: number): Promise<Publication> {
  const list = await sharingRequest<ShareRecord[]>("listShares", user, null, { sourceKey: artifact.sourceKey });
  const found = Array.isArray(list)
    ? list.find((s) => s.sourceKey === artifact.sourceKey && s.artifactType === artifact.artifactType)
    : undefined;
  if (found && typeof found.expiresAt === "number" && found.expiresAt <= nowSeconds) {
    const renewed = await sharingRequest<ShareRecord>("updateShare", user, found.id, updateBody(artifact, true));
    return { share: renewed, artifact, outdated: false };
  }
  if (found) return { share: found, artifact, outdated: isOutdated(found, artifact) };
  const body = { ...artifact, expiryMode: "30_days", idempotencyKey: publishKey(artifact) };
  const created = await sharingRequest<ShareRecord>("createShare", user, null, body);
  return { share: created, artifact, outdated: false };
}

export async function refresh(publication: Publication, user: number): Promise<Publication> {
  const share = await sharingRequest<ShareRecord>("updateShare", user, publication.share.id, updateBody(publication.artifact, false));
  return { share, artifact: publication.artifact, outdated: false };
}

// The refusal as the person reads it: an address no account has in the interface language.
export function deliveryFailure(text: string, t: MeetingsText): string {
  return text.includes(NO_ACCOUNT) ? t("sharing.noAccount") : text;
}

export async function sendMeeting(
  sessionId: string,
  user: number,
  ownEmail: string | null,
  email: string,
  t: MeetingsText,
): Promise<Recipient> {
  const address = email.trim();
  if (ownEmail && address.toLowerCase() === ownEmail.trim().toLowerCase()) throw t("sharing.ownAddress");
  const pkg = await prepareSessionShare(sessionId, user);
  if (pkg.summarySpeakerNamesStale) throw STALE_SUMMARY;
  const cleaned = { ...pkg, notes: pkg.notes.map((note) => ({ ...note, content: cleanMarkdown(note.content) })) };
  const who = await sharingRequest<{ id: number; email?: string; displayName?: string }>("resolveRecipient", user, null, {
    email: address,
  });
  if (who.id === user) throw t("sharing.ownAddress");
  const recipientEmail = who.email ?? address;
  await sharingRequest("createDelivery", user, null, {
    recipientId: who.id,
    recipientEmail,
    package: cleaned,
    idempotencyKey: deliveryKey(address),
  });
  const recipient = { displayName: who.displayName || recipientEmail, email: recipientEmail.toLowerCase() };
  rememberRecipient(user, recipient);
  return recipient;
}
