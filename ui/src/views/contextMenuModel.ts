// The widget menu's entries: texts from the catalogs' `contextMenu` keys, the recording entry
// matching the meeting's state, "Connect calendar" while a calendar can be connected.
import type { RecordAction } from "./recordingMeeting";

export type MenuChoice = "showQuorvil" | "incognitoMode" | "connectCalendar" | "newSession" | "startRecording" | "pauseRecording" | "resumeRecording" | "settings" | "exit";

const RECORDING_ENTRY: Record<RecordAction, MenuChoice> = {
  start: "startRecording",
  pause: "pauseRecording",
  resume: "resumeRecording",
};

export function menuEntries(recording: RecordAction, offerCalendar = false): MenuChoice[] {
  const calendar: MenuChoice[] = offerCalendar ? ["connectCalendar"] : [];
  return ["showQuorvil", "incognitoMode", ...calendar, "newSession", RECORDING_ENTRY[recording], "settings", "exit"];
}

// The entry the arrow keys move to from `index` among `count` entries.
export function movedFocus(index: number, count: number, key: string): number | null {
  if (count === 0) return null;
  switch (key) {
    case "ArrowDown":
      return (index + 1 + count) % count;
    case "ArrowUp":
      return (index - 1 + count) % count;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}
