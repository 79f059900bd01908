// A stored summary note of meeting "m1" for the meeting view's tests.
import type { MeetingNote } from "../views/meetings/meetingsApi";

export const meetingNote = (id: string, content: string): MeetingNote => ({
  id,
  sessionId: "m1",
  content,
  isEdited: false,
  createdAt: "t",
  updatedAt: "t",
});
