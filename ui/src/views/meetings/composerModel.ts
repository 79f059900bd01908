// What the composer shows of the messages it sent: each question at once with its
// attachments, then the reply as its tokens arrive, its notices, and how the run ended.
import type { ChatEventPayload } from "../../ipc/agent-events";

export interface LiveExchange {
  id: string; // the clientMessageId the question was sent with
  question: string;
  attachments: string[];
  runId?: string;
  reply: string;
  notices: string[]; // "reconnecting", "image_not_viewable"
  state: "running" | "final" | "failed" | "stopped";
  error?: string;
  advice?: string; // said above the error: why the run reached no model
  awaitingInput?: boolean;
  files: string[]; // names of the files the agent changed or wrote in this run
}

// The exchange the event belongs to: the running one of the meeting, by run id once known.
export function applyChatEvent(exchanges: LiveExchange[], sessionId: string, event: ChatEventPayload): LiveExchange[] {
  if (event.sessionId !== sessionId) return exchanges;
  const at = findIndex(exchanges, event.runId);
  if (at < 0) return exchanges;
  const next = [...exchanges];
  next[at] = reduce({ ...exchanges[at], runId: event.runId }, event);
  return next;
}

function findIndex(exchanges: LiveExchange[], runId: string): number {
  const known = exchanges.findIndex((exchange) => exchange.runId === runId);
  if (known >= 0) return known;
  for (let i = exchanges.length - 1; i >= 0; i--) {
    if (exchanges[i].state === "running" && exchanges[i].runId === undefined) return i;
  }
  return -1;
}

function reduce(exchange: LiveExchange, event: ChatEventPayload): LiveExchange {
  switch (event.type) {
    case "token":
      return exchange.state === "running" ? { ...exchange, reply: exchange.reply + (event.token ?? "") } : exchange;
    case "status":
      return event.state === "reconnecting" ? { ...exchange, notices: [...exchange.notices, "reconnecting"] } : exchange;
    case "notice":
      return event.error ? { ...exchange, notices: [...exchange.notices, event.error] } : exchange;
    case "final":
      return { ...exchange, state: "final", reply: event.fullContent ?? exchange.reply };
    case "awaiting_input":
      return { ...exchange, awaitingInput: true };
    case "error":
      return event.error === "cancelled"
        ? { ...exchange, state: "stopped" }
        : { ...exchange, state: "failed", error: event.error ?? "", advice: event.advice };
    default:
      return exchange;
  }
}

// A refusal of the command itself (nothing was registered, no event came), or the run's
// ending error as the command answers it.
export function refuseExchange(exchanges: LiveExchange[], id: string, error: string, advice?: string): LiveExchange[] {
  return exchanges.map((exchange) =>
    exchange.id === id && exchange.state === "running" ? { ...exchange, state: "failed", error, advice } : exchange,
  );
}

// "run:file_edited" of one of the composer's runs: the file's card under its reply, once.
export function applyFileEdited(exchanges: LiveExchange[], payload: unknown): LiveExchange[] {
  if (typeof payload !== "object" || payload === null) return exchanges;
  const { runId, file } = payload as { runId?: unknown; file?: { name?: unknown; path?: unknown } };
  if (typeof runId !== "string" || typeof file !== "object" || file === null) return exchanges;
  const name = typeof file.name === "string" && file.name ? file.name : typeof file.path === "string" ? file.path : "";
  if (!name) return exchanges;
  return exchanges.map((exchange) =>
    exchange.runId === runId && !exchange.files.includes(name) ? { ...exchange, files: [...exchange.files, name] } : exchange,
  );
}

export const isRunning = (exchanges: LiveExchange[]) => exchanges.some((exchange) => exchange.state === "running");
