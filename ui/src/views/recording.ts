// The live lines of "transcript:line" as the chat window shows them: a partial line is
// replaced by the final one of the same turn. A finished meeting's "transcript:replace"
// replaces them all with its transcript. They are the recording meeting's only (LivePanel).
import { translate } from "../i18n/catalogs";

export interface LiveLine {
  seq: number;
  text: string;
  isFinal: boolean;
  // The screen recorder's recording the line came from ("session-…"); each of a meeting's
  // recorder recordings counts its seq from 1.
  recording?: string;
}

// The screen recorder names its lines by its own recording (RecorderTranscriptLinePayload,
// recorder_sidecar/recorder_lines_event.h), never by the meeting.
export function isRecorderSession(sessionId: unknown): boolean {
  return typeof sessionId === "string" && sessionId.startsWith("session-");
}

// The line of a "transcript:line" payload with the meeting it names; null when it is not one.
function liveLineOf(payload: unknown): { line: LiveLine; sessionId: unknown } | null {
  if (!payload || typeof payload !== "object") return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.text !== "string" || typeof p.seq !== "number") return null;
  const line: LiveLine = { seq: p.seq, text: p.text, isFinal: p.isFinal === true };
  if (isRecorderSession(p.sessionId)) line.recording = p.sessionId as string;
  return { line, sessionId: p.sessionId };
}

// Lines keep their arrival order; a line with a seq already shown replaces it, and a new
// partial replaces the partial before it. An empty final line of the recorder withdraws its
// line.
export function addLiveLine(lines: LiveLine[], payload: unknown): LiveLine[] {
  const line = liveLineOf(payload)?.line;
  if (!line) return lines;
  const same = lines.findIndex((l) => l.seq === line.seq && l.recording === line.recording);
  if (line.recording !== undefined && line.isFinal && line.text === "") {
    return same >= 0 ? lines.filter((_, i) => i !== same) : lines;
  }
  if (same >= 0) return lines.map((l, i) => (i === same ? line : l));
  const last = lines[lines.length - 1];
  if (last && !last.isFinal) return [...lines.slice(0, -1), line];
  return [...lines, line];
}

// The screen recorder's batch result: one line (seq -1) whose first line is its label and
// the rest the recording's batch transcript; null for any other line.
export function batchResult(line: LiveLine): { label: string; text: string } | null {
  if (line.recording === undefined || line.seq !== -1) return null;
  const end = line.text.indexOf("\n");
  if (end < 0) return null;
  return { label: line.text.slice(0, end), text: line.text.slice(end + 1) };
}

// A live line waiting to be drawn, with the meeting that was recording when it came.
export interface WaitingLine {
  payload: unknown;
  recordingId: string | null;
}

// Adds a line to those waiting. One that the new line replaces on the panel (addLiveLine: the
// same seq, or a partial followed by the next line of the same meeting) is dropped at once, so
// that a window hidden through a long meeting holds its lines, not every partial of them.
export function holdLine(waiting: WaitingLine[], line: WaitingLine): void {
  const last = waiting[waiting.length - 1];
  const before = last ? liveLineOf(last.payload) : null;
  const next = liveLineOf(line.payload);
  const replaced =
    last !== undefined &&
    before !== null &&
    next !== null &&
    last.recordingId === line.recordingId &&
    before.sessionId === next.sessionId &&
    (before.line.seq === next.line.seq || !before.line.isFinal);
  if (replaced) waiting[waiting.length - 1] = line;
  else waiting.push(line);
}

// The lines of "transcript:replace" {sessionId, lines}; null when the payload is not one.
export function replacedLines(payload: unknown): LiveLine[] | null {
  if (!payload || typeof payload !== "object") return null;
  const p = payload as Record<string, unknown>;
  if (!Array.isArray(p.lines)) return null;
  const out: LiveLine[] = [];
  p.lines.forEach((line, index) => {
    if (line && typeof line === "object" && typeof (line as Record<string, unknown>).text === "string") {
      out.push({ seq: index + 1, text: (line as Record<string, unknown>).text as string, isFinal: true });
    }
  });
  return out;
}

// The state word of "session:state_changed" {sessionId, state}, for the finish's progress.
export function finishState(payload: unknown): string | null {
  if (!payload || typeof payload !== "object") return null;
  const state = (payload as Record<string, unknown>).state;
  return state === "processing" || state === "ready" || state === "error" ? state : null;
}

// In `language` (English when none is chosen), as is the preview's text.
export function transcriptHeading(state: string | null, language: string | null = null): string {
  const shown = state === "ready" || state === "processing" || state === "error" ? state : "recording";
  return translate(language, `chatbot.live.${shown}`);
}

// The finish's progress of "pipeline:progress" {stage, percent, message}; null when the
// payload is not one.
export interface FinishProgress {
  percent: number;
  message: string;
}

export function finishProgress(payload: unknown): FinishProgress | null {
  if (!payload || typeof payload !== "object") return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.percent !== "number" || typeof p.message !== "string") return null;
  return { percent: Math.max(0, Math.min(100, Math.round(p.percent))), message: p.message };
}

// The state of the summary preview of "summary:preview" {sessionId, attemptId, state, ...}.
export function previewState(payload: unknown): string | null {
  if (!payload || typeof payload !== "object") return null;
  const state = (payload as Record<string, unknown>).state;
  return typeof state === "string" ? state : null;
}

// The preview of "summary:preview" as the chat window shows it: its state and its content
// (Markdown, shown as text); null when the payload is not one.
export interface ShownPreview {
  sessionId: string;
  attemptId: string;
  state: string;
  content: string;
}

export function shownPreview(payload: unknown): ShownPreview | null {
  if (!payload || typeof payload !== "object") return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.sessionId !== "string" || typeof p.attemptId !== "string" || typeof p.state !== "string") return null;
  return { sessionId: p.sessionId, attemptId: p.attemptId, state: p.state, content: typeof p.content === "string" ? p.content : "" };
}

// The summary the finish saved, of "notes:produced" {sessionId, notes: [{content, ...}]}: the
// meeting's notes as one Markdown text; null when the payload is not one.
export interface SavedSummary {
  sessionId: string;
  content: string;
}

export function savedSummary(payload: unknown): SavedSummary | null {
  if (!payload || typeof payload !== "object") return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.sessionId !== "string" || !Array.isArray(p.notes)) return null;
  const texts: string[] = [];
  for (const note of p.notes) {
    const content = (note as Record<string, unknown> | null)?.content;
    if (typeof content !== "string") return null;
    texts.push(content);
  }
  return { sessionId: p.sessionId, content: texts.join("\n\n") };
}

// Whether the window shows the summary itself: some of its text, or the word that it is done.
export function previewShowsSummary(preview: ShownPreview): boolean {
  return preview.content.trim() !== "" || preview.state === "complete";
}

export function previewText(state: string | null, language: string | null = null): string | null {
  if (state === "generating" || state === "refining") return translate(language, "summaryPreview.writing");
  if (state === "complete") return translate(language, "summaryPreview.saved");
  if (state === "failed" || state === "interrupted") return translate(language, "summaryPreview.none");
  return null;
}

// The live panel belongs to the meeting recorded here: its lines, then its finish. Lines of
// any other meeting (an import, a pasted transcript) are not shown; a discard takes the panel
// away, and so does opening a meeting once the finish has ended.
export interface LivePanel {
  sessionId: string;
  lines: LiveLine[];
  state: string | null;
}

export type LivePanelAction =
  | { type: "line"; payload: unknown; recordingId: string | null }
  | { type: "replace"; payload: unknown }
  | { type: "state"; payload: unknown }
  | { type: "discarded"; payload: unknown }
  | { type: "meetingOpened" };

function payloadSession(payload: unknown): string | null {
  const id = (payload as { sessionId?: unknown } | null)?.sessionId;
  return typeof id === "string" ? id : null;
}

export function livePanelReducer(panel: LivePanel | null, action: LivePanelAction): LivePanel | null {
  switch (action.type) {
    case "line": {
      // The recorder's lines are the recording meeting's.
      const named = payloadSession(action.payload);
      const id = isRecorderSession(named) ? action.recordingId : named;
      if (id === null || id === "" || (id !== panel?.sessionId && id !== action.recordingId)) return panel;
      const base = panel && panel.sessionId === id ? panel : { sessionId: id, lines: [], state: null };
      return { ...base, state: null, lines: addLiveLine(base.lines, action.payload) };
    }
    case "replace": {
      const lines = replacedLines(action.payload);
      if (!panel || !lines || payloadSession(action.payload) !== panel.sessionId) return panel;
      return { ...panel, lines };
    }
    case "state": {
      const id = payloadSession(action.payload);
      const state = (action.payload as { state?: unknown } | null)?.state;
      // A meeting that starts recording here takes the panel from its first line on.
      if (id && (state === "recording" || state === "paused") && id !== panel?.sessionId) {
        return { sessionId: id, lines: [], state: null };
      }
      if (!panel || (id !== panel.sessionId && id !== "")) return panel;
      return { ...panel, state: finishState(action.payload) };
    }
    case "discarded":
      return panel && payloadSession(action.payload) === panel.sessionId ? null : panel;
    case "meetingOpened":
      return panel && (panel.state === "ready" || panel.state === "error") ? null : panel;
  }
}
