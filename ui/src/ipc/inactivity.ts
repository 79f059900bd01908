// The recording inactivity warning: the pending warning, the event that shows or withdraws
// it, and the answer that keeps the recording going.
import { invoke, listen, type Unlisten } from "./bridge";

export interface InactivityWarning {
  sessionId: string;
  deadlineMs: number;
}

export const INACTIVITY_WARNING_EVENT = "recording:inactivity_warning";

export const getRecordingInactivityWarning = () => invoke<InactivityWarning | null>("get_recording_inactivity_warning");

export const keepRecordingAfterInactivity = (warning: InactivityWarning) =>
  invoke<null>("keep_recording_after_inactivity", { sessionId: warning.sessionId, deadlineMs: warning.deadlineMs });

// The event carries the warning, or null once it is withdrawn.
export const onInactivityWarning = (handler: (warning: InactivityWarning | null) => void): Promise<Unlisten> =>
  listen<InactivityWarning | null>(INACTIVITY_WARNING_EVENT, handler);

// Whole seconds until the recording pauses itself, never below zero.
export function secondsLeft(warning: InactivityWarning, nowMs: number): number {
  return Math.max(0, Math.ceil((warning.deadlineMs - nowMs) / 1000));
}

export function countdownText(seconds: number): string {
  const minutes = Math.floor(seconds / 60);
  const rest = seconds % 60;
  return `${minutes}:${rest.toString().padStart(2, "0")}`;
}
