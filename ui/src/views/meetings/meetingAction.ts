// Running a command of the opened meeting: its failure is shown above the meeting.
import { errorText } from "../../ipc/bridge";
import type { MeetingsAction } from "./meetingsModel";

export type Dispatch = (action: MeetingsAction) => void;

export async function attempt(dispatch: Dispatch, work: () => Promise<void>): Promise<boolean> {
  try {
    await work();
    dispatch({ type: "actionFailed", error: null });
    return true;
  } catch (error) {
    dispatch({ type: "actionFailed", error: errorText(error) });
    return false;
  }
}
