// The meeting calendar's commands and events as the calendar window and the chat window use
// them, and the sentence of each refusal they answer with.
import { translate } from "../../i18n/catalogs";
import { errorText, invoke, listen, type Unlisten } from "../../ipc/bridge";

export interface CalendarMeeting {
  id: string;
  title: string;
  date: string;
  startedAt: string | null;
  endedAt: string | null;
  source: string;
  timeEstimated: boolean;
  completedTodoCount: number | null;
  totalTodoCount: number | null;
}

export interface CalendarListing {
  accountScope: string;
  currentSessionId: string | null;
  meetings: CalendarMeeting[];
}

export interface OpenSessionRequest {
  requestId: string;
  sessionId: string;
  accountScope: string;
}

export interface OpenSessionResult {
  requestId: string;
  error: string | null;
}

export const OPEN_SESSION_EVENT = "calendar:open-session";
export const OPEN_RESULT_EVENT = "calendar:open-result";
export const REQUEST_CURRENT_SESSION_EVENT = "calendar:request-current-session";
export const CURRENT_SESSION_EVENT = "calendar:current-session";
export const REFRESH_EVENT = "calendar:refresh";
export const HIDDEN_EVENT = "calendar:hidden";

export const listCalendarMeetings = (rangeStart: number, rangeEnd: number) =>
  invoke<CalendarListing>("list_session_calendar_events", { rangeStart, rangeEnd });
export const showSessionCalendar = (openConnections?: boolean) =>
  invoke<null>("show_session_calendar", openConnections === undefined ? {} : { openConnections });
export const hideSessionCalendar = () => invoke<null>("hide_session_calendar");
export const takeConnectionSetup = (expectedScope: string) =>
  invoke<boolean>("take_calendar_connection_setup", { expectedScope });
export const requestOpenSession = (request: OpenSessionRequest) =>
  invoke<null>("request_open_calendar_session", { ...request });
export const pendingOpenSession = () => invoke<OpenSessionRequest | null>("pending_calendar_session");
export const cancelOpenSession = (requestId: string) => invoke<null>("cancel_calendar_session_request", { requestId });
export const completeOpenSession = (requestId: string, error: string | null) =>
  invoke<null>("complete_calendar_session_request", error === null ? { requestId } : { requestId, error });
export const setCalendarCurrentSession = (sessionId: string | null) =>
  invoke<null>("set_calendar_current_session", sessionId === null ? {} : { sessionId });
export const canOfferCalendarConnection = (userId: number) =>
  invoke<boolean>("can_offer_calendar_connection", { userId });

export function isOpenSessionRequest(value: unknown): value is OpenSessionRequest {
  if (typeof value !== "object" || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v.requestId === "string" && typeof v.sessionId === "string" && typeof v.accountScope === "string";
}

export function onOpenResult(handler: (result: OpenSessionResult) => void): Promise<Unlisten> {
  return listen(OPEN_RESULT_EVENT, (payload) => {
    const p = payload as { requestId?: unknown; error?: unknown } | null;
    if (typeof p?.requestId !== "string") return;
    handler({ requestId: p.requestId, error: typeof p.error === "string" ? p.error : null });
  });
}

// The refusals of the calendar commands and of a calendar-claimed load, by their text.
const FAILURES: Record<string, string> = {
  "calendar:signed_out": "signedOut",
  "calendar:hidden": "hidden",
  "calendar:account_changed": "accountChanged",
  "calendar:busy": "busy",
  "calendar:invalid_source": "invalidSource",
  "calendar:invalid_session": "invalidSession",
  "calendar:stale_session": "staleSession",
  "calendar:request_expired": "requestExpired",
  "Invalid calendar session": "invalidSession",
  "Invalid calendar date range": "invalidRange",
  "Could not read meeting calendar": "unreadable",
  "UI reconciliation is unavailable": "windowUnavailable",
  "Calendar window is unavailable": "windowUnavailable",
};

// The sentence of a refusal in the person's language; any other text inside a sentence.
export function sessionCalendarFailure(language: string | null, failure: unknown): string {
  const text = errorText(failure);
  const key = FAILURES[text];
  return key
    ? translate(language, `calendar.failure.${key}`)
    : translate(language, "calendar.failure.other", { message: text });
}
