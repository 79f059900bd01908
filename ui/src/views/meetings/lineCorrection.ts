// A transcript line shown with the meeting's correction notes, by the rules the stored
// transcript.md and summary follow: whole-word, ASCII-case-insensitive replacement in which
// longer originals win, a corrected spelling already standing around a match is kept, and one
// in another letter case is re-spelled as a whole. A cited range, in UTF-16 units of the
// stored text, is carried through the replacements so that it still marks the same words.

export interface CorrectionSpelling {
  original: string;
  corrected: string;
}

export interface TextRange {
  start: number;
  end: number;
}

interface Pair {
  original: string;
  corrected: string;
}

const encoder = new TextEncoder();

function isWordUnit(text: string, at: number): boolean {
  const c = text.charCodeAt(at);
  return (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95;
}

// The end of the text or not the second half of a surrogate pair.
function isCharStart(text: string, at: number): boolean {
  if (at >= text.length) return at === text.length;
  const c = text.charCodeAt(at);
  return c < 0xdc00 || c > 0xdfff;
}

function fold(text: string): string {
  return text.replace(/[A-Z]/g, (c) => c.toLowerCase());
}

function wholeWord(text: string, start: number, end: number): boolean {
  return !(start > 0 && isWordUnit(text, start - 1)) && !(end < text.length && isWordUnit(text, end));
}

// The notes' spellings trimmed, empty ones dropped, longest original (in UTF-8 bytes) first.
function pairsOf(notes: readonly CorrectionSpelling[]): Pair[] {
  const pairs = notes
    .map((note) => ({ original: note.original.trim(), corrected: note.corrected.trim() }))
    .filter((pair) => pair.original !== "" && pair.corrected !== "");
  const bytes = new Map(pairs.map((pair) => [pair, encoder.encode(pair.original).length]));
  return pairs.sort((a, b) => bytes.get(b)! - bytes.get(a)!);
}

// Where the corrected spelling already stands as a whole word around the match at `at`.
function covering(text: string, at: number, length: number, corrected: string): number | null {
  if (corrected.length < length) return null;
  const folded = fold(corrected);
  const match = fold(text.slice(at, at + length));
  for (let from = 0; from <= folded.length; ) {
    const inside = folded.indexOf(match, from);
    if (inside < 0) break;
    if (inside <= at) {
      const start = at - inside;
      const end = start + corrected.length;
      if (
        end <= text.length &&
        isCharStart(text, start) &&
        isCharStart(text, end) &&
        fold(text.slice(start, end)) === folded &&
        wholeWord(text, start, end)
      ) {
        return start;
      }
    }
    from = inside + Math.max(match.length, 1);
  }
  return null;
}

function validRange(text: string, range: TextRange): boolean {
  return (
    Number.isInteger(range.start) &&
    Number.isInteger(range.end) &&
    range.start >= 0 &&
    range.start < range.end &&
    range.end <= text.length &&
    isCharStart(text, range.start) &&
    isCharStart(text, range.end)
  );
}

// The corrected text, and the range carried into it (null when none was given or it does
// not fit the text, for instance when it splits a character).
export function correctLine(
  text: string,
  notes: readonly CorrectionSpelling[],
  range: TextRange | null = null,
): { text: string; range: TextRange | null } {
  const given = range !== null && validRange(text, range) ? range : null;
  const pairs = pairsOf(notes);
  if (pairs.length === 0) return { text, range: given };
  const carried = given ? { ...given } : null;
  // The text from `from` to `to` became `length` units written at `at` of the output.
  const carry = (from: number, to: number, at: number, length: number) => {
    if (!given || !carried) return;
    const moved = (offset: number, isEnd: boolean) =>
      offset === from ? at : offset < to ? (isEnd ? at + length : at) : offset - to + at + length;
    if (from <= given.start) carried.start = moved(given.start, false);
    if (from <= given.end) carried.end = moved(given.end, true);
  };
  let out = "";
  let at = 0;
  while (at < text.length) {
    const pair =
      at > 0 && isWordUnit(text, at - 1)
        ? undefined
        : pairs.find(({ original }) => {
            const end = at + original.length;
            return (
              end <= text.length &&
              isCharStart(text, end) &&
              fold(text.slice(at, end)) === fold(original) &&
              wholeWord(text, at, end)
            );
          });
    if (!pair) {
      const length = isCharStart(text, at + 1) ? 1 : 2;
      out += text.slice(at, at + length);
      at += length;
      continue;
    }
    const end = at + pair.original.length;
    const found = text.slice(at, end);
    const start = covering(text, at, pair.original.length, pair.corrected);
    if (start === null) {
      if (found !== pair.corrected) carry(at, end, out.length, pair.corrected.length);
      out += pair.corrected;
      at = end;
    } else if (text.slice(start, start + pair.corrected.length) === pair.corrected) {
      out += found;
      at = end;
    } else {
      const before = text.slice(start, at);
      if (out.endsWith(before)) {
        out = out.slice(0, out.length - before.length);
        carry(start, start + pair.corrected.length, out.length, pair.corrected.length);
        out += pair.corrected;
        at = start + pair.corrected.length;
      } else {
        out += found;
        at = end;
      }
    }
  }
  const fits = carried !== null && validRange(out, carried);
  return { text: out, range: fits ? carried : null };
}
