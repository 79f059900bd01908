// The calendar connections as the native side answers them: the account scope the calendar
// commands are sent with, each provider's view, and the short codes of a failed command.
import { errorText, invoke } from "../../ipc/bridge";
import { translate } from "../../i18n/catalogs";

export const PROVIDERS = ["outlook", "google"] as const;
export type Provider = (typeof PROVIDERS)[number];

export type EventTiming =
  | { kind: "timed"; start: string; end: string }
  | { kind: "allDay"; start: string; end: string };

export interface CalendarEvent {
  id: string;
  title: string | null;
  timing: EventTiming;
  participantNames: string[];
  outlookWebUrl?: string;
}

export type CalendarView =
  | { kind: "disabled" | "invalidConfiguration" | "storageUnavailable" | "disconnected" | "connecting" | "reconnectRequired" }
  | {
      kind: "connected";
      connectionId: string;
      events: CalendarEvent[];
      syncing: boolean;
      lastSyncedAt: string | null;
      syncError: string | null;
    };

export const calendarScope = (userId: number) => invoke<string>("get_calendar_connection_scope", { userId });
export const calendarPreview = (accountScope: string, provider: Provider) =>
  invoke<CalendarView>("get_calendar_integration_preview", { accountScope, provider });
export const connectCalendar = (accountScope: string, provider: Provider) =>
  invoke<CalendarView>("connect_calendar_integration", { accountScope, provider });
export const refreshCalendar = (accountScope: string, provider: Provider) =>
  invoke<CalendarView>("refresh_calendar_integration", { accountScope, provider });
export const disconnectCalendar = (accountScope: string, provider: Provider) =>
  invoke<CalendarView>("disconnect_calendar_integration", { accountScope, provider });

const CODES = new Set([
  "window", "signed_out", "cancelled", "storage", "configuration", "busy", "browser", "callback", "timeout",
  "denied", "network", "limited", "exchange", "scope", "missing_refresh_token", "expired", "events", "range",
  "access_rejected", "outlook_unavailable",
]);

// The sentence of a short code in the person's language; any other text as it is.
export function calendarFailure(language: string | null, failure: unknown): string {
  const code = errorText(failure);
  if (CODES.has(code)) return translate(language, `calendars.failure.${code}`);
  return translate(language, "calendars.failure.unknown", { code });
}

// When an event begins, in milliseconds: a timed one at its instant, an all-day one at the
// local midnight of its first day; NaN for a start that does not read.
function startsAt(event: CalendarEvent): number {
  if (event.timing.kind === "allDay") {
    const [year, month, day] = event.timing.start.split("-").map(Number);
    return new Date(year, month - 1, day).getTime();
  }
  return new Date(event.timing.start).getTime();
}

// The events by their start, earliest first, whatever order the service sent them in; one whose
// start does not read goes last.
export function eventsByStart(events: CalendarEvent[]): CalendarEvent[] {
  const key = (event: CalendarEvent) => {
    const at = startsAt(event);
    return Number.isNaN(at) ? Number.POSITIVE_INFINITY : at;
  };
  return [...events].sort((a, b) => key(a) - key(b));
}

// A timed event in the local zone, an all-day one as its first day.
export function eventTime(event: CalendarEvent, language: string | null): string {
  const locale = language ?? undefined;
  if (event.timing.kind === "allDay") {
    const [year, month, day] = event.timing.start.split("-").map(Number);
    return new Date(year, month - 1, day).toLocaleDateString(locale, { dateStyle: "medium" });
  }
  const start = new Date(event.timing.start);
  const end = new Date(event.timing.end);
  const day = start.toLocaleDateString(locale, { dateStyle: "medium" });
  const from = start.toLocaleTimeString(locale, { timeStyle: "short" });
  const to = end.toLocaleTimeString(locale, { timeStyle: "short" });
  return `${day} ${from}–${to}`;
}
