// The commands of a meeting's conversation.
import { invoke } from "../../ipc/bridge";
import type { ChatMessage } from "./chatModel";
import type { Envelope } from "./meetingsApi";

// Replaces the meeting's whole history with `messages` (an empty list clears it).
export const saveChatMessages = (sessionId: string, messages: ChatMessage[]) =>
  invoke<Envelope<null>>("save_chat_messages", { sessionId, messages });
