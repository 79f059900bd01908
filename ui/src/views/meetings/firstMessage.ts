// With no meeting open, the composer's first message prepares a meeting; the message waits
// here until that meeting, opened in the view, has its own composer send it as its first turn.
import type { PendingAttachment } from "./attachmentTray";

export interface FirstMessage {
  message: string;
  items: PendingAttachment[];
}

export interface Handover {
  // The prepared meeting is opened, its first message kept for its composer.
  give(sessionId: string, first: FirstMessage): void;
  // The message kept for this meeting, once; null when none is.
  take(sessionId: string): FirstMessage | null;
}
