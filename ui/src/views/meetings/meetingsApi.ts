// The meeting commands the chat window uses, with the shapes of their answers. Argument names
// are the commands' own camelCase keys.
import { invoke } from "../../ipc/bridge";
import type { ChatMessage } from "./chatModel";
import type { TodoItem } from "./todosModel";
import type { CorrectionSpelling } from "./lineCorrection";
import type { SpeakerNamesView } from "./speakerNamesApi";
import type { MeetingNote, SummaryCitation, TranscriptLine } from "./meetingRecords";

export type { CitationPassage, MeetingNote, SummaryCitation, TranscriptLine } from "./meetingRecords";

// Failures inside an operation come back as `success` false with `error`; the call itself is
// rejected only when its arguments or state cannot be read.
export interface Envelope<T> {
  success: boolean;
  data?: T;
  error?: string;
}

export interface SessionListEntry {
  id: string;
  title: string;
  createdAt: string;
  updatedAt: string;
  transcriptLineCount: number;
  chatMessageCount: number;
  isMeeting: boolean;
  // Present and true for a killed recording kept with what it saved.
  interrupted?: boolean;
}

export type SessionState =
  | "idle"
  | "recording"
  | "paused"
  | "processing"
  | "ready"
  | "executing"
  | "completed"
  | "error";

export interface Session {
  id: string;
  name: string;
  state: SessionState;
  createdAt: string;
  updatedAt: string;
  recordingStartedAt?: string;
  opencodeSessionId?: string;
}

// Only what this view reads of the loaded meeting; the answer carries more.
export interface LoadedSession extends Session {
  transcript: TranscriptLine[];
  contextFiles: string[];
  // Whether the transcript was corrected with exactly the files attached now.
  contextCorrectionApplied?: boolean;
  // The merged correction notes; the transcript is stored as heard and shown with them.
  correctionNotes?: CorrectionSpelling[];
  notes?: MeetingNote[];
  summaryCitations?: SummaryCitation[];
  todos?: TodoItem[];
  editedFiles?: EditedFile[];
  chatMessages?: ChatMessage[];
  // Why the conversation could not be read (it is then shown empty).
  chatError?: string;
}

export const CAPTURE_INTERRUPTED = "AUDIO_CAPTURE_INTERRUPTED";
// The interrupted-capture text of a recording mode that kept no audio.
export const CAPTURE_INTERRUPTED_WITHOUT_AUDIO =
  "This recording was interrupted. Its available transcript was saved, but this recording mode did not retain audio. The meeting is incomplete.";
// A whole-meeting transcription that failed at the finish, or whose retry failed.
export const BATCH_TRANSCRIPTION_FAILED = "BATCH_TRANSCRIPTION_FAILED";
export const BATCH_RETRY_FAILED = "BATCH_RETRY_FAILED";
export const INSUFFICIENT_CREDIT = "INSUFFICIENT_CREDIT";
export const TRANSCRIPTION_CREDIT_MESSAGE = "Insufficient credit for transcription. Recharge to continue.";

export const listSessions = () => invoke<Envelope<SessionListEntry[]>>("list_sessions");
export const getSessionById = (sessionId: string) => invoke<Envelope<Session>>("get_session_by_id", { sessionId });
// The program's current meeting: the one the commands without a meeting id act on.
export const getSession = () => invoke<Envelope<Session>>("get_session");
// A load asked for by the meeting calendar claims its open request: the native side refuses it
// unless the request is live and names this meeting and account.
export interface CalendarClaim {
  calendarRequestId: string;
  expectedAccountScope: string;
}
export const loadSession = (sessionId: string, claim?: CalendarClaim) =>
  invoke<Envelope<LoadedSession>>("load_session", { sessionId, ...claim });

export const renameSession = (sessionId: string, newTitle: string) =>
  invoke<Envelope<null>>("rename_session", { sessionId, newTitle });
export const deleteSession = (sessionId: string) => invoke<Envelope<null>>("delete_session", { sessionId });
export const openSessionFolder = (sessionId: string) => invoke<Envelope<null>>("open_session_folder", { sessionId });
// A new text for one summary note, saved only while the meeting's summary and the note are
// still what the person was shown (`expectedSummary`, `expectedContent`) and the meeting is the
// one open; otherwise it rejects with SUMMARY_CHANGED and nothing is written. A saved note
// answers with the meeting's speaker names view, which the summary is redrawn from.
export interface SummaryNoteUpdate {
  sessionId: string;
  expectedUserId: number;
  noteId: string;
  expectedSummary: string;
  expectedContent: string;
  content: string;
}

export const SUMMARY_CHANGED =
  "The summary changed while you were editing. Your draft is preserved; reopen the latest summary before retrying.";

export const updateSummaryNote = (request: SummaryNoteUpdate) =>
  invoke<SpeakerNamesView>("update_summary_note", { request });

// The summary text of a meeting as it is written from its notes: their texts joined by one
// empty line.
export const summaryOfNotes = (notes: MeetingNote[]) => notes.map((note) => note.content).join("\n\n");

export const addContextFiles = (paths: string[]) => invoke<Envelope<string[]>>("add_context_files", { paths });
export const removeContextFile = (path: string) => invoke<Envelope<string[]>>("remove_context_file", { path });
// Hands files dropped on the window back as "pending_files:dropped".
export const notifyFileDrop = (paths: string[]) => invoke<Envelope<null>>("notify_file_drop", { paths });

// The shell's event for files dropped on this window's page: {paths, position}, and `errors`
// naming the dropped files the shell could not hand on.
export const FILE_DROP_EVENT = "quorvil://file-drop";

const texts = (value: unknown): string[] | null =>
  Array.isArray(value) && value.every((item) => typeof item === "string") ? value : null;

// The paths of a file-drop event; none when it names no list of paths.
export const droppedPaths = (payload: unknown) => texts((payload as { paths?: unknown } | null)?.paths);

// Why dropped files were not handed on, one text each; none when all were.
export const dropErrors = (payload: unknown) => texts((payload as { errors?: unknown } | null)?.errors) ?? [];

// Files dropped on another window go to the chat window as a drop on its own page, so that they
// wait in its composer as cards.
export const handDropToChat = (paths: string[]) =>
  invoke<null>("plugin:event|emit_to", { target: "chatbot", event: FILE_DROP_EVENT, payload: { paths } });

// A file written or changed for a meeting, as recorded in its edited files.
export interface EditedFile {
  id: string;
  path: string;
  name: string;
  extension: string;
  backupPath: string;
  editSummary?: string;
  todoId: string;
  editedAt: string;
}

export type WordExportKind = "summary" | "transcript";

// Writes the meeting's summary or transcript as a Word document into its "output" folder.
export const exportMeetingDocx = (sessionId: string, kind: WordExportKind) =>
  invoke<Envelope<EditedFile>>("export_meeting_docx", { sessionId, kind });

// Asks the model for the summary's sources again: resolves with the citations now stored, or
// rejects with the message for the user.
export const rebuildSummaryCitations = (sessionId: string) =>
  invoke<SummaryCitation[]>("rebuild_summary_citations", { sessionId });

// What a pipeline run made of a meeting.
export interface PipelineRunResult {
  sessionId: string;
  stage: string;
  tasksFound: number;
  tasksExecuted: number;
  success: boolean;
}

// Makes a new meeting of a pasted transcript: its to-dos, summary and artifacts.
export const submitTranscript = (text: string, sessionName: string | null) =>
  invoke<Envelope<PipelineRunResult>>("submit_transcript", { params: { text, sessionName } });

// Writes the summary of a stored meeting from its transcript and to-dos.
export const processSession = (sessionId: string) =>
  invoke<Envelope<PipelineRunResult>>("pipeline_process_session", { params: { sessionId } });

// Transcribes the meeting's saved audio again; the data is the number of transcript lines.
export const retryBatchTranscription = (sessionId: string) =>
  invoke<Envelope<number>>("retry_batch_transcription", { sessionId });

// Throws the envelope's error when it failed.
export function succeeded<T>(envelope: Envelope<T>): void {
  if (!envelope.success) throw new Error(envelope.error ?? "The command failed");
}

export function unwrap<T>(envelope: Envelope<T>): T {
  if (envelope.success && envelope.data !== undefined) return envelope.data;
  throw new Error(envelope.error ?? "The answer carried no data");
}
