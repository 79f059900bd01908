// The meeting being recorded or paused, followed from "session:state_changed" and
// "session:discarded", with what the clock and the audio sign need: when the recording
// started (the meeting's `recordingStartedAt`), the pauses this page saw, and when speech
// last arrived. From "recording:finishing" until it is processing, the finish is stopping its
// capture and waits for the live transcript's last words: the meeting is finishing, its time
// stands still, and nothing of a recording applies any more.

export type RecordingState = "recording" | "paused" | "finishing";

export interface RecordingMeeting {
  sessionId: string;
  state: RecordingState;
  // Unix milliseconds; unknown until the meeting's record has been read.
  startedAt: number | null;
  pausedMs: number;
  pausedSince: number | null;
}

function isRecordingState(value: unknown): value is "recording" | "paused" {
  return value === "recording" || value === "paused";
}

// `now` is the time the event arrived. An event without a meeting id speaks of the meeting
// already followed.
export function followSessionState(
  current: RecordingMeeting | null,
  payload: unknown,
  now: number,
): RecordingMeeting | null {
  if (!payload || typeof payload !== "object") return current;
  const p = payload as Record<string, unknown>;
  if (typeof p.sessionId !== "string" || typeof p.state !== "string") return current;
  const sessionId = p.sessionId === "" ? current?.sessionId : p.sessionId;
  if (!sessionId) return current;
  const same = current?.sessionId === sessionId ? current : null;
  if (!isRecordingState(p.state)) return same ? null : current;
  if (!same) {
    return { sessionId, state: p.state, startedAt: null, pausedMs: 0, pausedSince: p.state === "paused" ? now : null };
  }
  if (p.state === same.state) return same;
  if (p.state === "paused") return { ...same, state: "paused", pausedSince: now };
  const paused = same.pausedSince === null ? 0 : Math.max(0, now - same.pausedSince);
  return { ...same, state: "recording", pausedMs: same.pausedMs + paused, pausedSince: null };
}

export function followFinishing(current: RecordingMeeting | null, payload: unknown, now: number): RecordingMeeting | null {
  if (!current || !payload || typeof payload !== "object") return current;
  if ((payload as Record<string, unknown>).sessionId !== current.sessionId || current.state === "finishing") return current;
  return { ...current, state: "finishing", pausedSince: current.pausedSince ?? now };
}

export function followDiscard(current: RecordingMeeting | null, payload: unknown): RecordingMeeting | null {
  if (!payload || typeof payload !== "object") return current;
  const p = payload as Record<string, unknown>;
  return current && p.sessionId === current.sessionId ? null : current;
}

// The start time from the meeting's record; a time that cannot be read leaves it unknown.
export function withStartedAt(
  current: RecordingMeeting | null,
  sessionId: string,
  recordingStartedAt: string | undefined,
): RecordingMeeting | null {
  if (!current || current.sessionId !== sessionId || !recordingStartedAt) return current;
  const startedAt = Date.parse(recordingStartedAt);
  return Number.isFinite(startedAt) ? { ...current, startedAt } : current;
}

// The recorded time so far, without the pauses; null while the start is unknown.
export function elapsedMs(meeting: RecordingMeeting, now: number): number | null {
  if (meeting.startedAt === null) return null;
  const end = meeting.pausedSince ?? now;
  return Math.max(0, end - meeting.startedAt - meeting.pausedMs);
}

// Speech counts as arriving while its last line is at most this old.
export const HEARING_WINDOW_MS = 15_000;

export function hearing(lastLineAt: number | null, now: number): boolean {
  return lastLineAt !== null && now - lastLineAt <= HEARING_WINDOW_MS;
}

export type RecordAction = "start" | "pause" | "resume";

// What the record dot does: the UI state's flag says whether capture runs; a meeting this page
// saw paused is resumed rather than replaced by a new one.
export function recordAction(isRecording: boolean, meeting: RecordingMeeting | null): RecordAction {
  if (isRecording && meeting?.state !== "finishing") return "pause";
  return meeting?.state === "paused" ? "resume" : "start";
}
