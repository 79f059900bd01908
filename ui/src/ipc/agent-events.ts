// The agent's events as the page receives them: chat tokens and run states ("chat:event"),
// the agent's own events of a meeting ("opencode:event") and the agent client's stage lines
// ("opencode:log"). Listeners hand over only payloads of the expected shape.
import { listen, type Unlisten } from "./bridge";

export const CHAT_EVENT = "chat:event";
export const OPENCODE_EVENT = "opencode:event";
export const OPENCODE_LOG = "opencode:log";

// Optional keys are absent, never null, when the native side leaves them out.
export interface ChatEventPayload {
  type: string; // "status", "token", "notice", "final", "awaiting_input" or "error"
  runId: string;
  sessionId: string;
  state?: string;
  token?: string;
  fullContent?: string;
  error?: string; // "cancelled" when the user stopped the run; a notice's code
  advice?: string; // an error's sentence of what keeps the turn from a model
}

export type AgentTaskStatus = "Running" | "Completed" | "Failed" | "Cancelled";

export interface AgentTaskResult {
  session_id: string;
  status: AgentTaskStatus;
  modified_files: string[];
  message: string;
  timestamp: { secs_since_epoch: number; nanos_since_epoch: number };
}

export type AgentEvent =
  | { SessionCreated: { session_id: string } }
  | { MessageSent: { content: string } }
  | { Thinking: { message: string } }
  | { Action: { action: string; target: string | null } }
  | { FileModified: { path: string } }
  | { Completed: { result: AgentTaskResult } }
  | { Error: { error: string } };

export interface OpencodeEventPayload {
  sessionId: string; // the meeting
  event: AgentEvent;
}

export interface OpencodeLogPayload {
  message: string; // empty outside developer mode
  sessionId: string;
  stage: string;
}

const AGENT_EVENT_VARIANTS = ["SessionCreated", "MessageSent", "Thinking", "Action", "FileModified", "Completed", "Error"];
const OPTIONAL_CHAT_KEYS = ["state", "token", "fullContent", "error", "advice"] as const;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function hasStrings(value: Record<string, unknown>, keys: readonly string[]): boolean {
  return keys.every((key) => typeof value[key] === "string");
}

export function readChatEvent(payload: unknown): ChatEventPayload | null {
  if (!isObject(payload) || !hasStrings(payload, ["type", "runId", "sessionId"])) return null;
  const event: ChatEventPayload = {
    type: payload.type as string,
    runId: payload.runId as string,
    sessionId: payload.sessionId as string,
  };
  for (const key of OPTIONAL_CHAT_KEYS) {
    const value = payload[key];
    if (value === undefined || value === null) continue;
    if (typeof value !== "string") return null;
    event[key] = value;
  }
  return event;
}

export function readOpencodeEvent(payload: unknown): OpencodeEventPayload | null {
  if (!isObject(payload) || typeof payload.sessionId !== "string" || !isObject(payload.event)) return null;
  const variants = Object.keys(payload.event);
  if (variants.length !== 1 || !AGENT_EVENT_VARIANTS.includes(variants[0]) || !isObject(payload.event[variants[0]])) {
    return null;
  }
  return { sessionId: payload.sessionId, event: payload.event as AgentEvent };
}

export function readOpencodeLog(payload: unknown): OpencodeLogPayload | null {
  if (!isObject(payload) || !hasStrings(payload, ["message", "sessionId", "stage"])) return null;
  return { message: payload.message as string, sessionId: payload.sessionId as string, stage: payload.stage as string };
}

function listenRead<T>(event: string, read: (payload: unknown) => T | null, handler: (value: T) => void) {
  return listen<unknown>(event, (payload) => {
    const value = read(payload);
    if (value !== null) handler(value);
  });
}

export const onChatEvent = (handler: (event: ChatEventPayload) => void): Promise<Unlisten> =>
  listenRead(CHAT_EVENT, readChatEvent, handler);

export const onOpencodeEvent = (handler: (event: OpencodeEventPayload) => void): Promise<Unlisten> =>
  listenRead(OPENCODE_EVENT, readOpencodeEvent, handler);

export const onOpencodeLog = (handler: (line: OpencodeLogPayload) => void): Promise<Unlisten> =>
  listenRead(OPENCODE_LOG, readOpencodeLog, handler);
