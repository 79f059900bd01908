// What a share publishes and sends, made from the package the native side prepared: the
// summary as cleaned Markdown, the transcript as plain text with the places of the speakers'
// names, the idempotency keys that make a repeated attempt the same request, and the list of
// recent recipients kept per account.
import type { SharedPackage, SpeakerSpan } from "./sharingApi";

export type ShareKind = "meeting_summary" | "meeting_transcript" | "meeting_visual_report";

export interface ShareArtifact {
  sourceKey: string;
  artifactType: ShareKind;
  contentFormat: "markdown" | "plain_text" | "html";
  schemaVersion: 1;
  title: string;
  meetingDate: string;
  content: string;
  speakerSpans?: SpeakerSpan[];
}

export interface ShareRecord {
  id: string;
  sourceKey?: string;
  artifactType?: string;
  title?: string;
  content?: string;
  speakerSpans?: SpeakerSpan[];
  publicUrl?: string;
  expiresAt?: number | null;
}

// The links kept in published Markdown: absolute http and https addresses.
const ALLOWED_LINK = /^https?:\/\/\S+$/i;

// Images become their alternative text, raw HTML goes, links to other addresses become their
// text. A link's own text is cleaned too.
export function cleanMarkdown(markdown: string): string {
  const withoutImages = markdown.replace(/!\[([^\]]*)\]\([^)]*\)/g, "$1");
  const withoutHtml = withoutImages.replace(/<(\/?[A-Za-z][^<>]*|!--[\s\S]*?--)>/g, (tag) =>
    /^<https?:\/\/[^\s<>]+>$/i.test(tag) ? tag : "",
  );
  return withoutHtml.replace(/\[([^\]]*)\]\(((?:[^()\s]|\([^()\s]*\))*)(\s+"[^"]*")?\)/g, (link, text: string, url: string) =>
    ALLOWED_LINK.test(url) ? link : text,
  );
}

// The summary note of the package: the one the meeting view shows as its summary, else the first;
// published cleaned and without the white space it ends with.
export function summaryArtifact(pkg: SharedPackage, sessionId: string, noteId?: string): ShareArtifact | null {
  const note = pkg.notes.find((n) => n.id === noteId) ?? pkg.notes[0];
  if (!note) return null;
  return {
    sourceKey: `${sessionId}/${note.id}`,
    artifactType: "meeting_summary",
    contentFormat: "markdown",
    schemaVersion: 1,
    title: pkg.title,
    meetingDate: pkg.meetingDate,
    content: cleanMarkdown(note.content).trimEnd(),
  };
}

// Lines "speaker: text" (or the text alone) between blank lines, trimmed; each speaker's name
// and colon as a UTF-16 range of the content (JavaScript strings count UTF-16 code units).
export function transcriptArtifact(pkg: SharedPackage, sessionId: string): ShareArtifact {
  let joined = "";
  const spans: SpeakerSpan[] = [];
  pkg.transcript.forEach((line, index) => {
    if (index > 0) joined += "\n\n";
    if (line.speaker) {
      const start = joined.length;
      joined += `${line.speaker}:`;
      spans.push({ startUtf16: start, endUtf16: joined.length });
      joined += ` ${line.text}`;
    } else {
      joined += line.text;
    }
  });
  const content = joined.trim();
  const shift = joined.length - joined.trimStart().length;
  const speakerSpans = spans
    .map((span) => ({
      startUtf16: Math.min(Math.max(span.startUtf16 - shift, 0), content.length),
      endUtf16: Math.min(Math.max(span.endUtf16 - shift, 0), content.length),
    }))
    .filter((span) => span.endUtf16 > span.startUtf16);
  return {
    sourceKey: `${sessionId}/transcript`,
    artifactType: "meeting_transcript",
    contentFormat: "plain_text",
    schemaVersion: 1,
    title: pkg.title,
    meetingDate: pkg.meetingDate,
    content,
    speakerSpans,
  };
}

// What the native side prepared of a visual report: its source key, title, date and `main`.
export interface VisualReportShare {
  sourceKey: string;
  title: string;
  meetingDate: string;
  content: string;
}

export function visualReportArtifact(share: VisualReportShare): ShareArtifact {
  return {
    sourceKey: share.sourceKey,
    artifactType: "meeting_visual_report",
    contentFormat: "html",
    schemaVersion: 1,
    title: share.title,
    meetingDate: share.meetingDate,
    content: share.content,
  };
}

// Whether a share the server holds shows other content than the artifact would publish now.
export function isOutdated(share: ShareRecord, artifact: ShareArtifact): boolean {
  if (share.content !== artifact.content || share.title !== artifact.title) return true;
  if (!artifact.speakerSpans) return false;
  return JSON.stringify(share.speakerSpans ?? []) !== JSON.stringify(artifact.speakerSpans);
}

// The body that renews or refreshes a share with the artifact's content.
export function updateBody(artifact: ShareArtifact, renew: boolean): Record<string, unknown> {
  const body: Record<string, unknown> = { content: artifact.content, title: artifact.title };
  if (artifact.speakerSpans) body.speakerSpans = artifact.speakerSpans;
  if (renew) body.expiryMode = "30_days";
  return body;
}

// One key per artifact while its JSON text stays the same: a repeated attempt for unchanged
// content sends the key of the first.
const publishKeys = new Map<string, { text: string; key: string }>();
export function publishKey(artifact: ShareArtifact): string {
  const slot = `${artifact.artifactType} ${artifact.sourceKey}`;
  const text = JSON.stringify(artifact);
  const kept = publishKeys.get(slot);
  if (kept && kept.text === text) return kept.key;
  const key = crypto.randomUUID();
  publishKeys.set(slot, { text, key });
  return key;
}

// One delivery key per recipient address (lower case).
const deliveryKeys = new Map<string, string>();
export function deliveryKey(email: string): string {
  const address = email.trim().toLowerCase();
  let key = deliveryKeys.get(address);
  if (!key) {
    key = crypto.randomUUID();
    deliveryKeys.set(address, key);
  }
  return key;
}

export interface Recipient {
  displayName: string;
  email: string;
}

const recipientsKey = (user: number) => `quorvil-share-recipients:${user}`;

export function recentRecipients(user: number): Recipient[] {
  try {
    const list: unknown = JSON.parse(localStorage.getItem(recipientsKey(user)) ?? "[]");
    if (!Array.isArray(list)) return [];
    return list.filter(
      (r): r is Recipient => typeof r === "object" && r !== null && typeof r.email === "string" && typeof r.displayName === "string",
    );
  } catch {
    return [];
  }
}

// The recipient first, an earlier entry of the same address dropped.
export function rememberRecipient(user: number, recipient: Recipient) {
  const email = recipient.email.trim().toLowerCase();
  const rest = recentRecipients(user).filter((r) => r.email !== email);
  localStorage.setItem(recipientsKey(user), JSON.stringify([{ displayName: recipient.displayName, email }, ...rest]));
}
