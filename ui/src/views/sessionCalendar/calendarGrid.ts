// The days the meeting calendar shows and what stands on each: a week from Monday, or the six
// weeks that hold a month; recorded meetings on the local day they started, a calendar's timed
// event on the day it starts and an all-day event on each of its days. Times in the local zone.
import type { CalendarEvent, Provider } from "../calendars/calendarsApi";
import type { CalendarMeeting } from "./sessionCalendarApi";

export type CalendarMode = "week" | "month";

export interface VisibleDays {
  start: Date;
  end: Date;
  days: Date[];
}

export type DayItem =
  | { kind: "meeting"; at: number; meeting: CalendarMeeting }
  | { kind: "event"; at: number; provider: Provider; event: CalendarEvent };

const addDays = (date: Date, days: number) => new Date(date.getFullYear(), date.getMonth(), date.getDate() + days);

export function mondayOf(date: Date): Date {
  const day = new Date(date.getFullYear(), date.getMonth(), date.getDate());
  return addDays(day, -((day.getDay() + 6) % 7));
}

export function visibleDays(mode: CalendarMode, anchor: Date): VisibleDays {
  const start = mondayOf(mode === "week" ? anchor : new Date(anchor.getFullYear(), anchor.getMonth(), 1));
  const count = mode === "week" ? 7 : 42;
  const days = Array.from({ length: count }, (_, i) => addDays(start, i));
  return { start, end: addDays(start, count), days };
}

// The anchor one week or one month before (-1) or after (+1).
export function shiftAnchor(mode: CalendarMode, anchor: Date, step: -1 | 1): Date {
  return mode === "week" ? addDays(anchor, 7 * step) : new Date(anchor.getFullYear(), anchor.getMonth() + step, 1);
}

export function dayKey(date: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

const localDay = (text: string) => {
  const [year, month, day] = text.split("-").map(Number);
  return new Date(year, month - 1, day);
};

export const meetingStart = (meeting: CalendarMeeting) => Date.parse(meeting.startedAt ?? meeting.date);

// Each shown day's items by `dayKey`, in the order of their start; what falls outside the days
// is left out.
export function itemsByDay(
  days: Date[],
  meetings: CalendarMeeting[],
  events: Array<{ provider: Provider; event: CalendarEvent }>,
): Map<string, DayItem[]> {
  const byDay = new Map<string, DayItem[]>(days.map((day) => [dayKey(day), []]));
  const put = (day: Date, item: DayItem) => byDay.get(dayKey(day))?.push(item);
  for (const meeting of meetings) {
    const at = meetingStart(meeting);
    if (Number.isFinite(at)) put(new Date(at), { kind: "meeting", at, meeting });
  }
  for (const { provider, event } of events) {
    if (event.timing.kind === "timed") {
      const at = Date.parse(event.timing.start);
      if (Number.isFinite(at)) put(new Date(at), { kind: "event", at, provider, event });
      continue;
    }
    // The end is the day after the event's last day.
    const first = localDay(event.timing.start);
    const last = localDay(event.timing.end);
    for (const day of days) {
      if (day >= first && day < last) put(day, { kind: "event", at: day.getTime(), provider, event });
    }
  }
  for (const items of byDay.values()) items.sort((a, b) => a.at - b.at);
  return byDay;
}
