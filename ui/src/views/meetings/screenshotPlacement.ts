// Where a meeting's screenshots go in its transcript: each after the sentence the review
// placed it at (`placementStartUtf16` counts UTF-16 units, a JavaScript string index), else at
// the end of its line. A screenshot whose line the finished meeting's transcript replaced (the
// live lines give way to the whole-meeting transcription) belongs to the line that begins what
// was said, at its end; one taken by hand with no such line, to the last line.
import { isManualReference, type VisualReference } from "../../ipc/visualContext";

export interface PlacedScreenshot {
  reference: VisualReference;
  lineId: string;
  at: number; // index in the line's text after which the screenshot is shown
}

// The end of the sentence that starts at `start`: after its closing mark, else the text's end.
export function sentenceEnd(text: string, start: number): number {
  const rest = text.slice(start);
  const found = /[.!?\u3002\uff01\uff1f](?=\s|$)/u.exec(rest);
  return found ? start + found.index + found[0].length : text.length;
}

export function placeScreenshots(
  lines: readonly { id: string; text: string }[],
  references: readonly VisualReference[],
): Map<string, PlacedScreenshot[]> {
  const placed = new Map<string, PlacedScreenshot[]>();
  if (lines.length === 0) return placed;
  const byId = new Map(lines.map((line) => [line.id, line]));
  for (const reference of references) {
    const own = byId.get(reference.transcriptId);
    const line = own ?? lineSaying(lines, reference.transcriptText) ?? (isManualReference(reference) ? lines[lines.length - 1] : undefined);
    if (!line) continue;
    // A place in the text of the line it was taken for, not in another's.
    const start = own ? reference.placementStartUtf16 : undefined;
    const at = start !== undefined && start <= line.text.length ? sentenceEnd(line.text, start) : line.text.length;
    const list = placed.get(line.id) ?? [];
    list.push({ reference, lineId: line.id, at });
    placed.set(line.id, list);
  }
  for (const list of placed.values()) list.sort((a, b) => a.at - b.at);
  return placed;
}

// The first line that begins `said` or that `said` begins; none for nothing said.
function lineSaying<Line extends { text: string }>(lines: readonly Line[], said: string): Line | undefined {
  const text = said.trim();
  if (text === "") return undefined;
  return lines.find((line) => {
    const own = line.text.trim();
    return own !== "" && (own.startsWith(text) || text.startsWith(own));
  });
}

// The line's text cut where its screenshots go: text, then the screenshots shown there. One
// picture placed twice at one place (a capture that several passages referred to, placed by one
// verdict) is shown once.
export function splitAtScreenshots(text: string, placed: readonly PlacedScreenshot[]): { text: string; after: PlacedScreenshot[] }[] {
  const parts: { text: string; after: PlacedScreenshot[] }[] = [];
  let from = 0;
  for (const shot of placed) {
    const last = parts[parts.length - 1];
    if (last && shot.at <= from) {
      if (!last.after.some((shown) => shown.reference.imageFile === shot.reference.imageFile)) last.after.push(shot);
      continue;
    }
    parts.push({ text: text.slice(from, shot.at), after: [shot] });
    from = shot.at;
  }
  if (from < text.length || parts.length === 0) parts.push({ text: text.slice(from), after: [] });
  return parts;
}

// The bindings the transcript line carries for the in-app check.
export function bindingsAttribute(placed: readonly PlacedScreenshot[]): string {
  return JSON.stringify(
    placed.map((shot) => ({
      imageFile: shot.reference.imageFile,
      lineId: shot.lineId,
      representativeTranscriptId: shot.lineId,
      sourceTranscriptId: shot.reference.transcriptId,
    })),
  );
}
