// The rows of a meeting's Speakers panel: one per distinct speaker of its lines, in the order
// the speakers first speak, with the name the lines show for that speaker.
import type { SpeakerIdentity, SpeakerLine } from "./speakerNamesApi";

export interface SpeakerRow {
  key: string;
  identity: SpeakerIdentity;
  // The name the lines show; empty while the speaker has none.
  shown: string;
}

// One text per identity; the two parts are JSON strings, so no pair of ids gives another's key.
export function identityKey(identity: SpeakerIdentity): string {
  return JSON.stringify([identity.attemptId, identity.providerSpeakerId]);
}

function isIdentity(value: unknown): value is SpeakerIdentity {
  const identity = value as Partial<SpeakerIdentity> | null | undefined;
  return typeof identity?.attemptId === "string" && typeof identity.providerSpeakerId === "string";
}

export function speakerRows(lines: readonly SpeakerLine[]): SpeakerRow[] {
  const rows = new Map<string, SpeakerRow>();
  for (const line of lines) {
    if (!isIdentity(line.speakerIdentity)) continue;
    const key = identityKey(line.speakerIdentity);
    if (rows.has(key)) continue;
    const { attemptId, providerSpeakerId } = line.speakerIdentity;
    rows.set(key, { key, identity: { attemptId, providerSpeakerId }, shown: line.speaker?.trim() ?? "" });
  }
  return [...rows.values()];
}

// Whether a loaded meeting has speakers to name.
export function hasNamedSpeakers(lines: readonly SpeakerLine[]): boolean {
  return lines.some((line) => isIdentity(line.speakerIdentity));
}
