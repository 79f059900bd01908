// What the meeting list and the opened meeting show, as a reducer the view drives with the
// answers and events it receives, so that late answers and events land where they belong.
import { isErrorPayload } from "../../errors/errors";
import { meetingsText } from "./meetingsText";
import {
  BATCH_RETRY_FAILED,
  BATCH_TRANSCRIPTION_FAILED,
  CAPTURE_INTERRUPTED,
  CAPTURE_INTERRUPTED_WITHOUT_AUDIO,
  INSUFFICIENT_CREDIT,
  TRANSCRIPTION_CREDIT_MESSAGE,
  type LoadedSession,
  type Session,
  type SessionListEntry,
  type SessionState,
  type SummaryCitation,
  type TranscriptLine,
} from "./meetingsApi";
import { todoItems } from "./todosModel";
import { correctLine } from "./lineCorrection";
import type { MeetingVocabularyRefresh } from "./vocabularyApi";
import type { RegeneratedSummary, SpeakerNamesView } from "./speakerNamesApi";

export interface MeetingRow {
  id: string;
  title: string;
  date: string;
  // Unknown until the meeting's record has been read.
  state: SessionState | null;
  // Listed because it started recording here, not because it was stored with content.
  live?: boolean;
  // A recording the program did not see end (it was killed): kept with what it saved.
  interrupted?: boolean;
}

export type OpenMeeting =
  | { status: "none" }
  | { status: "loading"; id: string }
  | { status: "open"; meeting: LoadedSession };

// A retried whole-meeting transcription of one meeting while it runs.
export interface TranscriptionRetry {
  id: string;
  percent: number | null;
}

// The summary asked for one meeting: running, or failed with the text to show.
export type SummaryRun = { id: string; status: "running" } | { id: string; status: "failed"; error: string };

export interface MeetingsState {
  list: { status: "loading" } | { status: "ready"; rows: MeetingRow[] } | { status: "failed"; error: string };
  open: OpenMeeting;
  // The interrupted-capture text of the meeting being opened or shown, and whether that
  // recording kept audio to transcribe again.
  notice: string | null;
  noticeAudio: boolean;
  // The meeting whose recording was last seen finishing: the whole-meeting transcription
  // failure of a finish names no meeting.
  finishing: string | null;
  // Meetings whose whole-meeting transcription failed, with the text to show.
  transcriptionFailures: Record<string, string>;
  retry: TranscriptionRetry | null;
  summary: SummaryRun | null;
  // The transcript passage of the source last opened in the opened meeting.
  cited: CitedPassage | null;
  // The failure of the last command run on the opened meeting.
  actionError: string | null;
  // The revision of the speaker names last read or written for a meeting: what a summary
  // written again is made with.
  speakerRevision: { id: string; revision: number } | null;
}

// A cited line, with the cited part of its text when the source located one.
export interface CitedPassage {
  lineId: string;
  range: { start: number; end: number } | null;
}

export type MeetingsAction =
  | { type: "listLoaded"; entries: SessionListEntry[] }
  | { type: "listFailed"; error: string }
  | { type: "stateKnown"; id: string; state: SessionState }
  | { type: "openStarted"; id: string }
  | { type: "openLoaded"; id: string; meeting: LoadedSession }
  | { type: "openFailed"; id: string }
  | { type: "closed" }
  | { type: "leftFor"; id: string; over: string }
  | { type: "errorEvent"; payload: unknown }
  | { type: "meetingChanged"; meeting: Session }
  | { type: "discarded"; id: string }
  | { type: "retryStarted"; id: string }
  | { type: "retryProgress"; percent: number }
  | { type: "retryEnded"; id: string; error: string | null; meeting: LoadedSession | null }
  | { type: "summaryStarted"; id: string }
  | { type: "summaryEnded"; id: string; error: string | null; meeting: LoadedSession | null }
  | { type: "renamed"; id: string; title: string }
  | { type: "transcriptReplaced"; payload: unknown }
  | { type: "summaryNoteSaved"; answer: SpeakerNamesView }
  | { type: "contextFilesUpdated"; payload: unknown }
  | { type: "contextCorrectionState"; payload: unknown }
  | { type: "todosRefreshed"; id: string; todos: unknown }
  | { type: "correctionRefreshed"; meeting: LoadedSession }
  | { type: "vocabularyRefreshed"; refresh: MeetingVocabularyRefresh }
  | { type: "transcriptReread"; id: string; transcript: TranscriptLine[] }
  | { type: "cited"; citation: SummaryCitation }
  | { type: "citationsRebuilt"; id: string; citations: SummaryCitation[] }
  | { type: "speakerNamesApplied"; view: SpeakerNamesView }
  | { type: "summaryRegenerated"; answer: RegeneratedSummary }
  | { type: "actionFailed"; error: string | null };

export const initialMeetingsState: MeetingsState = {
  list: { status: "loading" },
  open: { status: "none" },
  notice: null,
  noticeAudio: false,
  finishing: null,
  transcriptionFailures: {},
  retry: null,
  summary: null,
  cited: null,
  actionError: null,
  speakerRevision: null,
};

// A meeting is listed once it holds something: a recording or transcript, or a chat (one the
// composer prepared with no meeting open is found here again).
export function meetingRows(entries: SessionListEntry[]): MeetingRow[] {
  return entries
    .filter((entry) => entry.isMeeting || entry.chatMessageCount > 0)
    .map((entry) => ({
      id: entry.id,
      title: entry.title,
      date: meetingDate(entry.createdAt),
      state: null,
      ...(entry.interrupted === true ? { interrupted: true } : {}),
    }));
}

// The wall time the record was written with ("2026-03-01T10:00:00+01:00" → "2026-03-01 10:00"):
// the local time of the meeting where it was recorded.
export function meetingDate(createdAt: string): string {
  const match = /^(\d{4}-\d{2}-\d{2})[Tt ](\d{2}:\d{2})/.exec(createdAt);
  return match ? `${match[1]} ${match[2]}` : createdAt;
}

function openId(open: OpenMeeting): string | null {
  switch (open.status) {
    case "loading":
      return open.id;
    case "open":
      return open.meeting.id;
    default:
      return null;
  }
}

export function meetingsReducer(state: MeetingsState, action: MeetingsAction): MeetingsState {
  switch (action.type) {
    case "listLoaded":
      return { ...state, list: { status: "ready", rows: meetingRows(action.entries) } };
    case "listFailed":
      return { ...state, list: { status: "failed", error: action.error } };
    case "stateKnown": {
      if (state.list.status !== "ready") return state;
      const rows = state.list.rows.map((row) => (row.id === action.id ? { ...row, state: action.state } : row));
      return { ...state, list: { status: "ready", rows } };
    }
    case "openStarted":
      return {
        ...state,
        open: { status: "loading", id: action.id },
        notice: null,
        noticeAudio: false,
        cited: null,
        actionError: null,
      };
    case "openLoaded": {
      // An answer for a meeting the user has since left is dropped.
      if (state.open.status !== "loading" || state.open.id !== action.id) return state;
      const next = { ...state, open: opened(action.meeting) };
      return withRowState(next, action.id, action.meeting.state);
    }
    // The failure itself goes to the window's error dialog; the list is shown again.
    case "openFailed":
      if (state.open.status !== "loading" || state.open.id !== action.id) return state;
      return { ...state, open: { status: "none" }, notice: null, noticeAudio: false };
    case "closed":
      return { ...state, open: { status: "none" }, notice: null, noticeAudio: false, cited: null, actionError: null };
    // Another meeting became the current one while `over` was shown: the page leaves it, unless
    // another meeting was opened here meanwhile.
    case "leftFor":
      if (state.open.status !== "open" || state.open.meeting.id !== action.over || action.id === action.over) return state;
      return { ...state, open: { status: "none" }, notice: null, noticeAudio: false, cited: null, actionError: null };
    case "meetingChanged":
      return listChangedMeeting(
        action.meeting.state === "processing" ? { ...state, finishing: action.meeting.id } : state,
        action.meeting,
      );
    case "discarded": {
      const rows = state.list.status === "ready" ? state.list.rows.filter((row) => row.id !== action.id) : null;
      const next = rows ? { ...state, list: { status: "ready" as const, rows } } : state;
      return openId(state.open) === action.id ? { ...next, open: { status: "none" }, notice: null } : next;
    }
    case "errorEvent": {
      const failed = transcriptionFailure(state, action.payload);
      if (failed) return { ...state, transcriptionFailures: { ...state.transcriptionFailures, [failed.id]: failed.text } };
      // The interrupted-capture event names no meeting: it is sent while a meeting is being
      // opened, before the answer, so it belongs to the meeting being opened or just opened.
      if (!isErrorPayload(action.payload) || action.payload.code !== CAPTURE_INTERRUPTED) return state;
      if (openId(state.open) === null) return state;
      return {
        ...state,
        notice: action.payload.message,
        noticeAudio: action.payload.message !== CAPTURE_INTERRUPTED_WITHOUT_AUDIO,
      };
    }
    case "renamed": {
      const rows =
        state.list.status === "ready"
          ? state.list.rows.map((row) => (row.id === action.id ? { ...row, title: action.title } : row))
          : null;
      const next = rows ? { ...state, list: { status: "ready" as const, rows } } : state;
      return withOpenMeeting(next, action.id, (meeting) => ({ ...meeting, name: action.title }));
    }
    case "transcriptReplaced": {
      const replaced = replacedTranscript(action.payload);
      if (!replaced) return state;
      return withOpenMeeting(state, replaced.sessionId, (meeting) => ({ ...meeting, transcript: replaced.lines }));
    }
    case "summaryNoteSaved":
      return withOpenMeeting(withSpeakerRevision(state, action.answer), action.answer.sessionId, (meeting) => ({
        ...meeting,
        notes: action.answer.notes ?? [],
        summaryCitations: action.answer.citations,
      }));
    case "contextFilesUpdated": {
      const files = contextFilePaths(action.payload);
      if (!files || state.open.status !== "open") return state;
      // Another set of files than the correction used: it no longer covers them. The same
      // set announced again (each read of the meeting announces it) leaves the mark as it is.
      return withOpenMeeting(state, state.open.meeting.id, (meeting) => ({
        ...meeting,
        contextFiles: files,
        contextCorrectionApplied: samePaths(meeting.contextFiles, files) ? meeting.contextCorrectionApplied : false,
      }));
    }
    case "contextCorrectionState": {
      const p = action.payload as { sessionId?: unknown; applied?: unknown } | null;
      if (typeof p?.sessionId !== "string" || typeof p.applied !== "boolean") return state;
      const applied = p.applied;
      return withOpenMeeting(state, p.sessionId, (meeting) => ({ ...meeting, contextCorrectionApplied: applied }));
    }
    case "todosRefreshed": {
      // A list for a meeting the user has since left, or no list at all, changes nothing.
      const todos = todoItems(action.todos);
      return todos ? withOpenMeeting(state, action.id, (meeting) => ({ ...meeting, todos })) : state;
    }
    case "correctionRefreshed": {
      // What a correction rewrites, read again; the rest of the opened meeting stays as shown,
      // and whether the files were used is the event's to say.
      const fresh = action.meeting;
      return withOpenMeeting(state, fresh.id, (meeting) => ({
        ...meeting,
        transcript: fresh.transcript,
        correctionNotes: fresh.correctionNotes,
        notes: fresh.notes,
        summaryCitations: fresh.summaryCitations,
        todos: todoItems(fresh.todos) ?? meeting.todos,
      }));
    }
    case "vocabularyRefreshed": {
      // What a vocabulary change rewrote: the notes and their sources, the spellings the
      // transcript is shown with and the to-dos' descriptions.
      const fresh = action.refresh;
      const descriptions = new Map(fresh.todoDescriptions.map((todo) => [todo.id, todo.description]));
      return withOpenMeeting(state, fresh.sessionId, (meeting) => ({
        ...meeting,
        correctionNotes: fresh.correctionNotes,
        notes: fresh.notes,
        summaryCitations: fresh.citations,
        todos: (meeting.todos ?? []).map((todo) =>
          descriptions.has(todo.id) ? { ...todo, description: descriptions.get(todo.id)! } : todo,
        ),
      }));
    }
    case "transcriptReread":
      return withOpenMeeting(state, action.id, (meeting) => ({ ...meeting, transcript: action.transcript }));
    case "actionFailed":
      return { ...state, actionError: action.error };
    case "cited":
      return state.open.status === "open" ? { ...state, cited: citedPassage(action.citation) } : state;
    case "citationsRebuilt":
      return withOpenMeeting(state, action.id, (meeting) => ({ ...meeting, summaryCitations: action.citations }));
    case "speakerNamesApplied": {
      // The lines, notes and sources with the names now in force.
      const fresh = action.view;
      return withOpenMeeting(withSpeakerRevision(state, fresh), fresh.sessionId, (meeting) => ({
        ...meeting,
        transcript: fresh.transcript,
        notes: fresh.notes ?? [],
        summaryCitations: fresh.citations,
      }));
    }
    case "summaryRegenerated": {
      // The one note written again, its sources, and the lines it was written from.
      const { snapshot, notes, citations } = action.answer;
      return withOpenMeeting(withSpeakerRevision(state, snapshot), snapshot.sessionId, (meeting) => ({
        ...meeting,
        transcript: snapshot.transcript,
        notes,
        summaryCitations: citations,
      }));
    }
    case "retryStarted":
      return { ...state, retry: { id: action.id, percent: null } };
    case "retryProgress":
      return state.retry ? { ...state, retry: { ...state.retry, percent: action.percent } } : state;
    case "retryEnded": {
      const failures = { ...state.transcriptionFailures };
      if (action.error === null) delete failures[action.id];
      else failures[action.id] = action.error;
      const reopened =
        action.meeting && state.open.status === "open" && state.open.meeting.id === action.id
          ? opened(action.meeting)
          : state.open;
      return { ...state, open: reopened, transcriptionFailures: failures, retry: null };
    }
    case "summaryStarted":
      return { ...state, summary: { id: action.id, status: "running" } };
    case "summaryEnded": {
      // Another meeting's summary asked for since then keeps its own run.
      if (state.summary !== null && state.summary.id !== action.id) return state;
      const summary: SummaryRun | null =
        action.error === null ? null : { id: action.id, status: "failed", error: action.error };
      const reopened =
        action.meeting && state.open.status === "open" && state.open.meeting.id === action.id
          ? opened(action.meeting)
          : state.open;
      return { ...state, open: reopened, summary };
    }
  }
}

// The names' revision a view of the opened meeting was made with.
function withSpeakerRevision(state: MeetingsState, view: SpeakerNamesView): MeetingsState {
  if (state.open.status !== "open" || state.open.meeting.id !== view.sessionId) return state;
  return { ...state, speakerRevision: { id: view.sessionId, revision: view.revision } };
}

// A loaded meeting as shown: its to-dos read from the answer.
function opened(meeting: LoadedSession): OpenMeeting {
  return { status: "open", meeting: { ...meeting, todos: todoItems(meeting.todos) ?? [] } };
}

// The meeting and text of an "error" event that says its whole-meeting transcription failed.
export function transcriptionFailure(state: MeetingsState, payload: unknown): { id: string; text: string } | null {
  if (!isErrorPayload(payload)) return null;
  const transcription =
    payload.code === BATCH_TRANSCRIPTION_FAILED ||
    payload.code === BATCH_RETRY_FAILED ||
    (payload.code === INSUFFICIENT_CREDIT && payload.message === TRANSCRIPTION_CREDIT_MESSAGE);
  if (!transcription) return null;
  const id = payload.sessionId ?? state.finishing;
  return id ? { id, text: payload.message } : null;
}

// A meeting that records or was recorded belongs in the list at once, newest first.
function listChangedMeeting(state: MeetingsState, meeting: Session): MeetingsState {
  if (state.list.status !== "ready") return state;
  const known = state.list.rows.find((row) => row.id === meeting.id);
  // A start that failed leaves a prepared meeting without content: not listed.
  if (meeting.state === "idle" && (!known || known.live)) {
    return { ...state, list: { status: "ready", rows: state.list.rows.filter((row) => row.id !== meeting.id) } };
  }
  if (known) return withRowState(state, meeting.id, meeting.state);
  const row: MeetingRow = {
    id: meeting.id,
    title: meeting.name,
    date: meetingDate(meeting.createdAt),
    state: meeting.state,
    live: true,
  };
  return { ...state, list: { status: "ready", rows: [row, ...state.list.rows] } };
}

function withOpenMeeting(
  state: MeetingsState,
  id: string,
  change: (meeting: LoadedSession) => LoadedSession,
): MeetingsState {
  if (state.open.status !== "open" || state.open.meeting.id !== id) return state;
  return { ...state, open: { status: "open", meeting: change(state.open.meeting) } };
}

// The lines of "transcript:replace" {sessionId, lines}; null when the payload is not one.
export function replacedTranscript(payload: unknown): { sessionId: string; lines: TranscriptLine[] } | null {
  if (!payload || typeof payload !== "object") return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.sessionId !== "string" || !Array.isArray(p.lines)) return null;
  const lines = p.lines.filter(
    (line): line is TranscriptLine =>
      !!line && typeof line === "object" && typeof line.id === "string" && typeof line.text === "string",
  );
  return { sessionId: p.sessionId, lines };
}

// The paths of "context_files:updated" {files: [{path, name, extension}]}.
export function contextFilePaths(payload: unknown): string[] | null {
  const files = (payload as { files?: unknown } | null)?.files;
  if (!Array.isArray(files)) return null;
  return files
    .map((file) => (file as { path?: unknown } | null)?.path)
    .filter((path): path is string => typeof path === "string");
}

// Whether two lists name the same files, in any order.
function samePaths(shown: string[], announced: string[]): boolean {
  const known = new Set(shown);
  const fresh = new Set(announced);
  return known.size === fresh.size && [...fresh].every((path) => known.has(path));
}

// The file name shown for a context file: its last path component.
export function fileName(path: string): string {
  const parts = path.split(/[\\/]/).filter((part) => part !== "");
  return parts.length > 0 ? parts[parts.length - 1] : path;
}

// The first located passage of a source, else its first cited line.
export function citedPassage(citation: SummaryCitation): CitedPassage | null {
  const passage = citation.passages?.[0];
  if (passage) return { lineId: passage.lineId, range: { start: passage.startUtf16, end: passage.endUtf16 } };
  const lineId = citation.lineIds[0];
  return lineId ? { lineId, range: null } : null;
}

// A line's text cut around the cited range; the whole text as one part when the range does
// not fit it.
export function markedParts(
  text: string,
  range: { start: number; end: number } | null,
): { before: string; cited: string; after: string } {
  if (!range || range.start < 0 || range.end > text.length || range.start >= range.end) {
    return { before: "", cited: text, after: "" };
  }
  return { before: text.slice(0, range.start), cited: text.slice(range.start, range.end), after: text.slice(range.end) };
}

function withRowState(state: MeetingsState, id: string, meetingState: SessionState): MeetingsState {
  if (state.list.status !== "ready") return state;
  const rows = state.list.rows.map((row) => (row.id === id ? { ...row, state: meetingState } : row));
  return { ...state, list: { status: "ready", rows } };
}

// Line times to milliseconds as the stored transcripts hold them: at least 1e12 is already
// Unix milliseconds, at least 1e9 Unix seconds, anything smaller an offset from the start.
function absoluteMs(timestamp: number): number | null {
  if (!Number.isFinite(timestamp) || timestamp < 1e9) return null;
  return timestamp >= 1e12 ? timestamp : timestamp * 1000;
}

// Each line's time from the start of the recording: absolute times count from the recording's
// start, or from the earliest line when the start is unknown.
export function lineOffsets(lines: TranscriptLine[], recordingStartedAt?: string): number[] {
  let base: number | null = null;
  if (recordingStartedAt) {
    const parsed = Date.parse(recordingStartedAt);
    if (Number.isFinite(parsed)) base = parsed;
  }
  if (base === null) {
    for (const line of lines) {
      const ms = absoluteMs(line.timestamp);
      if (ms !== null && (base === null || ms < base)) base = ms;
    }
  }
  return lines.map((line) => {
    const ms = absoluteMs(line.timestamp);
    if (ms === null) return Number.isFinite(line.timestamp) && line.timestamp > 0 ? line.timestamp : 0;
    return Math.max(0, ms - (base ?? ms));
  });
}

// "m:ss", or "h:mm:ss" from an hour on.
export function formatOffset(ms: number): string {
  const total = Math.floor(ms / 1000);
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = String(total % 60).padStart(2, "0");
  return hours > 0 ? `${hours}:${String(minutes).padStart(2, "0")}:${seconds}` : `${minutes}:${seconds}`;
}

export interface ShownLine {
  id: string;
  speaker: string;
  time: string;
  // The line with the meeting's correction notes applied.
  text: string;
  // The line as stored, which citation ranges count in.
  stored: string;
}


// A meeting offers to make its summary when it has none, has something said in its
// transcript, and no recording, finish or run of its own is under way.
export function summaryMissing(meeting: LoadedSession): boolean {
  if ((meeting.notes ?? []).length > 0) return false;
  if (meeting.state === "recording" || meeting.state === "paused" || meeting.state === "processing") return false;
  return meeting.transcript.some((line) => line.text.trim() !== "");
}

// A line of several lines without a speaker is a pasted transcript, stored as it was pasted:
// it names its own speakers ("Ada: …"), so it is shown without one.
function pastedText(text: string): boolean {
  return text.trim().includes("\n");
}

export function shownLines(meeting: LoadedSession, language: string | null = null): ShownLine[] {
  const lines = meeting.transcript;
  const unknown = meetingsText(language)("unknownSpeaker");
  const offsets = lineOffsets(lines, meeting.recordingStartedAt);
  const notes = meeting.correctionNotes ?? [];
  return lines.map((line, i) => ({
    id: line.id,
    speaker: line.speaker?.trim() ? line.speaker : pastedText(line.text) ? "" : unknown,
    time: formatOffset(offsets[i]),
    text: correctLine(line.text, notes).text,
    stored: line.text,
  }));
}

// One line of a note's Markdown as this view shows it: headings and list items by kind, with
// backslash escapes, bold markers and the character references the renderer writes resolved.
export interface NoteBlock {
  kind: "heading" | "item" | "text";
  text: string;
}

const MARKDOWN_INLINE = /\\([!-\/:-@\[-`{-~])|\*\*|&(amp|lt|gt|quot|#39);/g;
const REFERENCES: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', "#39": "'" };

export function markdownInlineText(text: string): string {
  return text.replace(MARKDOWN_INLINE, (_match, escaped?: string, reference?: string) =>
    escaped !== undefined ? escaped : reference !== undefined ? REFERENCES[reference] : "",
  );
}

export function noteBlocks(content: string): NoteBlock[] {
  const blocks: NoteBlock[] = [];
  for (const raw of content.split(/\r?\n/)) {
    const line = raw.trim();
    if (line === "") continue;
    const heading = /^#{1,6}\s+(.*)$/.exec(line);
    const item = /^(?:[-*+]|\d+[.)])\s+(.*)$/.exec(line);
    if (heading) blocks.push({ kind: "heading", text: markdownInlineText(heading[1]) });
    else if (item) blocks.push({ kind: "item", text: markdownInlineText(item[1]) });
    else blocks.push({ kind: "text", text: markdownInlineText(line) });
  }
  return blocks;
}

const STATES: readonly string[] = ["idle", "recording", "paused", "processing", "ready", "executing", "completed", "error"];

// A state the catalogs do not know is shown as the native side named it.
export function stateLabel(state: SessionState | null, language: string | null = null): string {
  if (state === null) return "…";
  return STATES.includes(state) ? meetingsText(language)(`state.${state}`) : state;
}
