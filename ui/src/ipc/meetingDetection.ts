// Meeting detection as the suggestion window sees it: the status, the event that carries
// each change, and the two answers to a suggestion.
import { invoke, listen, type Unlisten } from "./bridge";
import type { Settings } from "./commands";

export type MeetingPrompt =
  | { id: string; appId: string; appName: string; kind: "microphone" | "meeting" }
  | { kind: "calendar"; id: string; title: string | null; inProgress: boolean };

export interface MeetingDetectionStatus {
  supported: boolean;
  available: boolean;
  prompt: MeetingPrompt | null;
  starting: boolean;
  startFailed: boolean;
}

export const MEETING_DETECTION_EVENT = "meeting:detection";

export const getMeetingDetectionStatus = () => invoke<MeetingDetectionStatus>("get_meeting_detection_status");
export const takeMeetingNotes = (id: string) => invoke<null>("take_meeting_notes", { id });
export const setMeetingDetectionPreferences = (value: Settings["meetingDetection"]) =>
  invoke<null>("set_meeting_detection_preferences", { value });
export const dismissMeetingDetection = (id: string) => invoke<null>("dismiss_meeting_detection", { id });

export const onMeetingDetection = (handler: (status: MeetingDetectionStatus) => void): Promise<Unlisten> =>
  listen<MeetingDetectionStatus>(MEETING_DETECTION_EVENT, handler);

// The codes the commands answer with, each a sentence of the catalogs.
export const MEETING_ERROR_CODES = ["meeting:busy", "meeting:stale", "meeting:start_failed"] as const;

export function meetingErrorKey(text: string): string | null {
  return (MEETING_ERROR_CODES as readonly string[]).includes(text)
    ? `meetingDetection.errors.${text.slice("meeting:".length)}`
    : null;
}
