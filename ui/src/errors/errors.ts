// Every failure a person should see: the failed answers of what they asked for and the
// native "error" events (code, message, sessionId). The settings and chat windows show them
// in their error dialog; the widget and its menu are too small for one, so they hand theirs
// to the chat window and bring it up.
import { currentWindowLabel, errorText, invoke } from "../ipc/bridge";

// A plain sentence chosen where the failure happened, when the text alone cannot tell it: a
// catalog key and its values.
export interface Advice {
  key: string;
  values?: Record<string, string>;
}

export interface ShownError {
  id: number;
  code: string | null;
  message: string;
  sessionId: string | null;
  advice?: Advice;
}

// The windows that pass their failures on to the chat window.
const FORWARDING_WINDOWS = new Set(["main", "context-menu"]);
// The code of a failed answer handed from one window to another.
export const COMMAND_FAILED = "COMMAND_FAILED";

type Listener = (errors: ShownError[]) => void;
// A view that shows some "error" events itself (the meeting notice) claims them.
type Claim = (payload: ErrorPayload) => boolean;

export interface ErrorPayload {
  code: string;
  message: string;
  sessionId?: string;
  advice?: Advice;
}

let shown: ShownError[] = [];
let nextId = 1;
const listeners = new Set<Listener>();
const claims = new Set<Claim>();

export function isErrorPayload(value: unknown): value is ErrorPayload {
  if (typeof value !== "object" || value === null) return false;
  const payload = value as Record<string, unknown>;
  return typeof payload.code === "string" && typeof payload.message === "string";
}

// The advice of a payload from another window, when it has the shape one of ours gives.
function checkedAdvice(value: unknown): Advice | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const { key, values } = value as Record<string, unknown>;
  if (typeof key !== "string") return undefined;
  if (values === undefined) return { key };
  if (typeof values !== "object" || values === null) return undefined;
  const entries = Object.entries(values);
  if (!entries.every(([, text]) => typeof text === "string")) return undefined;
  return { key, values: Object.fromEntries(entries) as Record<string, string> };
}

function publish() {
  const current = shown;
  listeners.forEach((listener) => listener(current));
}

// Adds an error to this window's list. A failure often comes both as the answer and as an
// "error" event, whose text may wrap the answer's ("Failed to start recording: {answer}"):
// a text that an error shown contains, or that contains one, is not added.
export function showError(payload: ErrorPayload) {
  if (shown.some((error) => error.message.includes(payload.message) || payload.message.includes(error.message))) return;
  const sessionId = payload.sessionId ?? null;
  const advice = payload.advice ? { advice: payload.advice } : {};
  shown = [...shown, { id: nextId++, code: payload.code, message: payload.message, sessionId, ...advice }];
  publish();
}

export function dismissError(id: number) {
  shown = shown.filter((error) => error.id !== id);
  publish();
}

export function subscribeErrors(listener: Listener): () => void {
  listeners.add(listener);
  listener(shown);
  return () => listeners.delete(listener);
}

export function claimErrors(claim: Claim): () => void {
  claims.add(claim);
  return () => claims.delete(claim);
}

// An "error" event: shown unless a view of this window shows it itself. The small windows
// leave events to the chat window, which receives them as well.
export function receiveErrorEvent(payload: unknown) {
  if (!isErrorPayload(payload) || FORWARDING_WINDOWS.has(currentWindowLabel())) return;
  for (const claim of claims) if (claim(payload)) return;
  const { advice, ...rest } = payload;
  const checked = checkedAdvice(advice);
  showError(checked ? { ...rest, advice: checked } : rest);
}

// A failure of something the person did in this window, with the plain sentence for it when
// its text alone does not tell it.
export function reportFailure(message: string, advice?: Advice) {
  const payload: ErrorPayload = advice ? { code: COMMAND_FAILED, message, advice } : { code: COMMAND_FAILED, message };
  if (!FORWARDING_WINDOWS.has(currentWindowLabel())) {
    showError(payload);
    return;
  }
  forwardToChat(payload).catch((error) => console.warn("error not handed on", errorText(error), message));
}

async function forwardToChat(payload: ErrorPayload) {
  await invoke("show_chatbot", { mode: "pinned" });
  await invoke("plugin:event|emit_to", { target: "chatbot", event: "error", payload });
}

interface Envelope {
  success: boolean;
  error?: string;
}

function isFailedEnvelope(value: unknown): value is Envelope {
  return typeof value === "object" && value !== null && (value as Envelope).success === false;
}

// Runs a command the person asked for. A rejected call or an answer with `success` false is
// reported and gives undefined; anything else is the answer.
export async function attempt<T>(work: () => Promise<T>): Promise<T | undefined> {
  try {
    const answer = await work();
    if (isFailedEnvelope(answer)) {
      reportFailure(answer.error ?? "The command failed without a reason");
      return undefined;
    }
    return answer;
  } catch (error) {
    reportFailure(errorText(error));
    return undefined;
  }
}

// For tests: forget every shown error and claim.
export function resetErrors() {
  shown = [];
  claims.clear();
  publish();
}
