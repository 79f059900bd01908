import { act } from "react";
import { describe, expect, it } from "vitest";
import { resetErrors, subscribeErrors, type ShownError } from "../../errors/errors";
import { installFakeNative, settle } from "../../testing/fakeNative";
import { mountEachTest } from "../../testing/mount";
import { MeetingsView } from "../meetings/MeetingsView";

const view = mountEachTest(resetErrors);

const loaded = (id: string) => ({ success: true, data: { id, name: `Meeting ${id}`, state: "ready", transcript: [], contextFiles: [] } });

// A chat window with two meetings; a load that claims request "stale" is refused.
function chatNative(pending: unknown = null) {
  return installFakeNative("chatbot", {
    list_sessions: () => ({
      success: true,
      data: [
        { id: "a", title: "Review", createdAt: "2026-03-01T14:05:00+00:00", isMeeting: true },
        { id: "b", title: "Planning", createdAt: "2026-03-02T09:30:00+00:00", isMeeting: true },
      ],
    }),
    get_session_by_id: ({ sessionId }) => ({ success: true, data: { id: sessionId, name: sessionId, state: "ready" } }),
    load_session: ({ sessionId, calendarRequestId }) =>
      calendarRequestId === "stale" ? { success: false, error: "calendar:request_expired" } : loaded(String(sessionId)),
    pending_calendar_session: () => pending,
    complete_calendar_session_request: () => null,
    set_calendar_current_session: () => null,
    show_session_calendar: () => {
      throw "calendar:signed_out";
    },
  });
}

const calendarCalls = (native: ReturnType<typeof chatNative>) =>
  native.calls.filter(([c]) => c.includes("calendar") || c === "load_session");

describe("chat window and the meeting calendar", () => {
  it("opens a meeting the calendar asks for, claiming the request, and reports the outcome", async () => {
    const native = chatNative({ requestId: "r1", sessionId: "a", accountScope: "user:7" });
    act(() => view.root.render(<MeetingsView />));
    await settle();
    // The request still pending when the page started.
    expect(calendarCalls(native)).toEqual([
      ["pending_calendar_session", {}],
      ["load_session", { sessionId: "a", calendarRequestId: "r1", expectedAccountScope: "user:7" }],
      ["complete_calendar_session_request", { requestId: "r1" }],
    ]);
    expect(view.container.querySelector(".meetings-opened")?.getAttribute("data-meeting-id")).toBe("a");

    native.calls.length = 0;
    await native.emit("calendar:open-session", { requestId: "stale", sessionId: "b", accountScope: "user:7" });
    await settle();
    expect(calendarCalls(native)).toEqual([
      ["load_session", { sessionId: "b", calendarRequestId: "stale", expectedAccountScope: "user:7" }],
      ["complete_calendar_session_request", { requestId: "stale", error: "calendar:request_expired" }],
    ]);
    // An announcement without its fields is no request.
    native.calls.length = 0;
    await native.emit("calendar:open-session", { requestId: "r2" });
    await settle();
    expect(calendarCalls(native)).toEqual([]);
  });

  it("tells the meeting shown when the calendar asks and at each change after, and offers the calendar from the history over it", async () => {
    const native = chatNative();
    const errors: ShownError[][] = [];
    const stop = subscribeErrors((shown) => errors.push(shown));
    act(() => view.root.render(<MeetingsView />));
    await settle();
    await native.emit("calendar:request-current-session", null);
    const current = () => native.calls.filter(([c]) => c === "set_calendar_current_session").map(([, a]) => a);
    const openHistory = async () => {
      await act(async () => (view.container.querySelector('[data-testid="header-history-button"]') as HTMLButtonElement).click());
      await settle();
    };
    await act(async () => (view.container.querySelector('[data-meeting-id="b"]') as HTMLButtonElement).click());
    await settle();
    // The history over the open meeting leaves it current.
    await openHistory();
    expect(current()).toEqual([{}, { sessionId: "b" }]);

    const row = view.container.querySelector('[data-testid="session-history-row"][data-session-id="a"]')!.parentElement!;
    const action = row.querySelector('[data-testid="session-history-actions"] button')!;
    expect(action.querySelector(".lucide-calendar-days")).not.toBeNull();
    await act(async () => (action as HTMLButtonElement).click());
    await settle();
    expect(native.calls.at(-1)).toEqual(["show_session_calendar", {}]);
    expect(errors.at(-1)?.map((e) => e.message)).toEqual(["You are signed out: sign in to see your meetings."]);
    expect(view.container.querySelector('[data-testid="session-history-backdrop"]')).toBeNull();
    expect(view.container.querySelector(".meetings-opened")?.getAttribute("data-meeting-id")).toBe("b");
    expect(current()).toEqual([{}, { sessionId: "b" }]);

    // Another meeting chosen in the history becomes the current one once it is loaded.
    await openHistory();
    await act(async () => (view.container.querySelector('.meetings-row[data-session-id="a"]') as HTMLButtonElement).click());
    await settle();
    expect(current()).toEqual([{}, { sessionId: "b" }, {}, { sessionId: "a" }]);
    stop();
  });
});
