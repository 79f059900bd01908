// The live lines of "transcript:line" as the chat window shows them: a partial line is
// replaced by the final one of the same turn.

export interface LiveLine {
  seq: number;
  text: string;
  isFinal: boolean;
}

// Lines keep their arrival order; a line with a seq already shown replaces it, and a new
// partial replaces the partial before it.
export function addLiveLine(lines: LiveLine[], payload: unknown): LiveLine[] {
  if (!payload || typeof payload !== "object") return lines;
  const p = payload as Record<string, unknown>;
  if (typeof p.text !== "string" || typeof p.seq !== "number") return lines;
  const line: LiveLine = { seq: p.seq, text: p.text, isFinal: p.isFinal === true };
  const same = lines.findIndex((l) => l.seq === line.seq);
  if (same >= 0) return lines.map((l, i) => (i === same ? line : l));
  const last = lines[lines.length - 1];
  if (last && !last.isFinal) return [...lines.slice(0, -1), line];
  return [...lines, line];
}
