import { act } from "react";
import { describe, expect, it } from "vitest";
import { resetErrors } from "../../errors/errors";
import { installFakeNative, settle, type Answer } from "../../testing/fakeNative";
import { mountEachTest } from "../../testing/mount";
import { visibleDays } from "./calendarGrid";
import { MeetingCalendarView } from "./MeetingCalendar";
import type { CalendarMeeting } from "./sessionCalendarApi";

const view = mountEachTest(resetErrors);

// Times on the week shown first (the current one), in the local zone.
const { days } = visibleDays("week", new Date());
const at = (day: number, hour: number, minute = 0) => {
  const d = days[day];
  return new Date(d.getFullYear(), d.getMonth(), d.getDate(), hour, minute).toISOString();
};
const meeting = (id: string, fields: Partial<CalendarMeeting>): CalendarMeeting => ({
  id,
  title: `Meeting ${id}`,
  date: at(0, 9),
  startedAt: null,
  endedAt: null,
  source: "live",
  timeEstimated: false,
  completedTodoCount: 0,
  totalTodoCount: 0,
  ...fields,
});

const MEETINGS = [
  meeting("review", { startedAt: at(1, 10), endedAt: at(1, 11, 30), completedTodoCount: 1, totalTodoCount: 3 }),
  meeting("standup", { startedAt: at(1, 9), endedAt: at(1, 9, 15), timeEstimated: true }),
  meeting("legacy", { date: at(4, 16), source: "legacy", completedTodoCount: null, totalTodoCount: null }),
];

function calendarNative(overrides: Record<string, Answer> = {}) {
  return installFakeNative("session-calendar", {
    get_language: () => "en",
    list_session_calendar_events: () => ({ accountScope: "user:7", currentSessionId: "review", meetings: MEETINGS }),
    get_calendar_integration_preview: ({ provider }) =>
      provider === "outlook"
        ? { kind: "connected", connectionId: "c1", events: [], syncing: false, lastSyncedAt: null, syncError: null }
        : { kind: "disabled" },
    list_calendar_integration_history: () => [
      {
        id: "e1",
        title: "Weekly sync",
        timing: { kind: "timed", start: at(1, 12), end: at(1, 12, 30) },
        participantNames: [],
        outlookWebUrl: "https://outlook.example/e1",
      },
      { id: "e2", title: null, timing: { kind: "allDay", start: dayText(2), end: dayText(4) }, participantNames: [] },
    ],
    take_calendar_connection_setup: () => false,
    request_open_calendar_session: () => null,
    cancel_calendar_session_request: () => null,
    hide_session_calendar: () => null,
    ...overrides,
  });
}

function dayText(day: number) {
  const d = days[day];
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

const q = (selector: string) => view.container.querySelector(selector) as HTMLElement | null;
const dayTiles = (day: number) =>
  Array.from(view.container.querySelectorAll(`[data-day="${dayText(day)}"] [data-testid]`))
    .map((e) => e.getAttribute("data-testid"))
    .filter((id) => id !== "calendar-current-session-dot");
const click = async (selector: string) => act(async () => q(selector)!.click());

describe("meeting calendar window", () => {
  it("places the meetings and the calendar's events on their days, by week and by month", async () => {
    let current = "review";
    const native = calendarNative({
      list_session_calendar_events: () => ({ accountScope: "user:7", currentSessionId: current, meetings: MEETINGS }),
    });
    act(() => view.root.render(<MeetingCalendarView />));
    await settle();

    expect(q(".meeting-calendar-week")).not.toBeNull();
    expect(dayTiles(1)).toEqual(["calendar-meeting-standup", "calendar-meeting-review", "calendar-event-outlook-e1"]);
    // The all-day event stands on each of its days, the end being the day after the last.
    expect([dayTiles(2), dayTiles(3), dayTiles(4)]).toEqual([
      ["calendar-event-outlook-e2"],
      ["calendar-event-outlook-e2"],
      ["calendar-meeting-legacy"],
    ]);
    const review = q('[data-testid="calendar-meeting-review"]')!;
    expect(review.getAttribute("aria-current")).toBe("true");
    expect(review.querySelector('[data-testid="calendar-current-session-dot"]')).not.toBeNull();
    expect(review.querySelector(".meeting-calendar-tile-todos")?.textContent).toBe("1/3");
    expect(q('[data-testid="calendar-meeting-standup"] .meeting-calendar-tile-time')?.textContent?.startsWith("≈ ")).toBe(true);
    expect(q('[data-testid="calendar-meeting-standup"]')?.getAttribute("aria-current")).toBeNull();
    expect(q('[data-testid="calendar-meeting-legacy"] .meeting-calendar-tile-todos')).toBeNull();
    expect(q('[data-testid="calendar-event-outlook-e2"] .meeting-calendar-tile-title')?.textContent).toBe("Untitled event");
    expect(q(".meeting-calendar-timezone")?.textContent).toBe(Intl.DateTimeFormat().resolvedOptions().timeZone);

    const week = visibleDays("week", new Date());
    expect(native.calls.find(([c]) => c === "list_session_calendar_events")?.[1]).toEqual({
      rangeStart: week.start.getTime(),
      rangeEnd: week.end.getTime(),
    });
    expect(native.calls.find(([c]) => c === "list_calendar_integration_history")?.[1]).toEqual({
      accountScope: "user:7",
      provider: "outlook",
      connectionId: "c1",
      rangeStart: week.start.getTime(),
      rangeEnd: week.end.getTime(),
    });

    const views = view.container.querySelectorAll<HTMLButtonElement>(".meeting-calendar-view button");
    expect(Array.from(views).map((b) => b.textContent)).toEqual(["Week", "Month"]);
    await act(async () => views[1].click());
    await settle();
    expect(q(".meeting-calendar-month")).not.toBeNull();
    expect(view.container.querySelectorAll(".meeting-calendar-day")).toHaveLength(42);
    const month = visibleDays("month", new Date());
    expect(native.calls.filter(([c]) => c === "list_session_calendar_events").at(-1)?.[1]).toEqual({
      rangeStart: month.start.getTime(),
      rangeEnd: month.end.getTime(),
    });
    expect(q('[data-testid="calendar-meeting-review"]')).not.toBeNull();

    // The chat window shows another meeting: the listing is read again.
    current = "standup";
    await native.emit("calendar:current-session", null);
    await settle();
    expect(q('[data-testid="calendar-meeting-standup"]')?.getAttribute("aria-current")).toBe("true");
  });

  it("asks to open a meeting in the chat window, shows a refusal and an opening's failure as sentences, and can give up", async () => {
    let refusal: string | null = "calendar:busy";
    const native = calendarNative({
      request_open_calendar_session: () => {
        if (refusal) throw refusal;
        return null;
      },
    });
    act(() => view.root.render(<MeetingCalendarView />));
    await settle();

    await click('[data-testid="calendar-meeting-review"]');
    await settle();
    expect(q(".meeting-calendar-error")?.textContent).toBe("A recording or another opening is under way; try again when it ends.");

    refusal = null;
    await click('[data-testid="calendar-meeting-review"]');
    await settle();
    const asked = native.calls.filter(([c]) => c === "request_open_calendar_session").at(-1)?.[1] as Record<string, string>;
    expect(asked).toMatchObject({ sessionId: "review", accountScope: "user:7" });
    expect(q(".meeting-calendar-error")).toBeNull();
    expect(q(".meeting-calendar-opening")).not.toBeNull();
    // Another window's answer is not this one's.
    await native.emit("calendar:open-result", { requestId: "other", error: "calendar:request_expired" });
    expect(q(".meeting-calendar-error")).toBeNull();
    await native.emit("calendar:open-result", { requestId: asked.requestId, error: "calendar:request_expired" });
    expect(q(".meeting-calendar-error")?.textContent).toBe("The request to open the meeting expired; click it again.");
    expect(q(".meeting-calendar-opening")).toBeNull();

    await click('[data-testid="calendar-meeting-standup"]');
    await settle();
    const again = native.calls.filter(([c]) => c === "request_open_calendar_session").at(-1)?.[1] as Record<string, string>;
    await click(".meeting-calendar-opening button");
    expect(native.calls.at(-1)).toEqual(["cancel_calendar_session_request", { requestId: again.requestId }]);
    expect(q(".meeting-calendar-opening")).toBeNull();

    await click(".meeting-calendar-header > button");
    expect(native.calls.at(-1)).toEqual(["hide_session_calendar", {}]);
  });

  it("tells why the listing cannot be read, and opens the connections when asked to connect a calendar", async () => {
    calendarNative({
      list_session_calendar_events: () => {
        throw "Could not read meeting calendar";
      },
    });
    act(() => view.root.render(<MeetingCalendarView />));
    await settle();
    expect(q(".meeting-calendar-error")?.textContent).toBe("The meeting calendar could not be read.");
    expect(q('[data-testid="calendar-connections"]')).toBeNull();
    act(() => view.root.unmount());

    view.root = (await import("react-dom/client")).createRoot(view.container);
    calendarNative({
      take_calendar_connection_setup: ({ expectedScope }) => expectedScope === "user:7",
      get_server_base_url: () => "https://example.test",
      auth_status: () => ({ authenticated: false }),
      list_calendar_integration_history: () => {
        throw "expired";
      },
    });
    act(() => view.root.render(<MeetingCalendarView />));
    await settle();
    expect(q('[data-testid="calendar-connections"]')).not.toBeNull();
    expect(q(".meeting-calendar-error")?.textContent).toBe("The calendar needs to be connected again.");
  });
  it("explains the meetings' to-do counts in the window's language while a meeting shown has them", async () => {
    const listed: Array<CalendarMeeting[]> = [MEETINGS, MEETINGS.slice(1)];
    for (const meetings of listed) {
      calendarNative({
        get_language: () => "de",
        list_session_calendar_events: () => ({ accountScope: "user:7", currentSessionId: null, meetings }),
      });
      act(() => view.root.render(<MeetingCalendarView key={meetings.length} />));
      await settle();
      const legend = q('[data-testid="calendar-todos-legend"]');
      if (meetings === MEETINGS) expect(legend?.textContent).toBe("x/y bei einem Meeting: x seiner y Aufgaben sind erledigt");
      else expect(legend).toBeNull();
    }
  });
});
