import { act } from "react";
import { describe, expect, it } from "vitest";
import { subscribeErrors, dismissError, type ShownError } from "../../errors/errors";
import { installFakeNative, settle, type Answer } from "../../testing/fakeNative";
import { mountEachTest } from "../../testing/mount";
import { CalendarConnections } from "./CalendarConnections";

const view = mountEachTest();
const byId = (id: string) => view.container.querySelector<HTMLElement>(`[data-testid="${id}"]`);
const click = (id: string) => act(async () => byId(id)!.click());

const connected = {
  kind: "connected",
  connectionId: "7d3c1a52-0000-4000-8000-000000000001",
  events: [
    {
      id: "e1",
      title: "<b>Quarterly</b> review",
      timing: { kind: "timed", start: "2025-03-04T08:00:00Z", end: "2025-03-04T09:00:00Z" },
      participantNames: ["Ann", "Bo"],
    },
    { id: "e2", title: "Offsite", timing: { kind: "allDay", start: "2025-03-05", end: "2025-03-06" }, participantNames: [] },
    {
      id: "e3",
      title: "Planning",
      timing: { kind: "timed", start: "2025-03-03T15:00:00Z", end: "2025-03-03T15:30:00Z" },
      participantNames: [],
    },
  ],
  syncing: false,
  lastSyncedAt: "2025-03-04T07:00:00Z",
  syncError: "limited",
};

function errorsShown(): ShownError[] {
  let current: ShownError[] = [];
  subscribeErrors((errors) => (current = errors))();
  return current;
}

async function open(answers: Record<string, Answer>) {
  errorsShown().forEach((error) => dismissError(error.id));
  const native = installFakeNative("chatbot", {
    get_server_base_url: () => "https://api.quorvil.example",
    auth_status: () => ({ authenticated: true, userId: 7, email: "a@example.com" }),
    get_calendar_connection_scope: () => "u12345abcde",
    ...answers,
  });
  act(() => view.root.render(<CalendarConnections language="en" />));
  await click("calendar-connections-button");
  await settle();
  return native;
}

describe("the Calendars panel", () => {
  it("shows each provider's state and a connected calendar's events as text", async () => {
    await open({
      get_calendar_integration_preview: ({ provider }) => (provider === "outlook" ? connected : { kind: "disabled" }),
    });
    expect(byId("calendar-provider-google")!.textContent).toContain("Not available in this build");
    expect(byId("calendar-connect-google")).toBeNull();
    const outlook = byId("calendar-provider-outlook")!;
    expect(outlook.textContent).toContain("Connected");
    expect(outlook.textContent).toContain("The calendar service asks to wait before trying again.");
    const events = byId("calendar-events-outlook")!;
    expect(events.textContent).toContain("<b>Quarterly</b> review");
    expect(events.querySelector("b")).toBeNull();
    expect(events.textContent).toContain("Ann, Bo");
    // By start time, not in the order the service sent them.
    const titles = [...events.querySelectorAll(".calendar-event-title")].map((title) => title.textContent);
    expect(titles).toEqual(["Planning", "<b>Quarterly</b> review", "Offsite"]);
  });

  it("connects through the browser, shows the failure sentence, and asks before disconnecting", async () => {
    let answer: unknown = { kind: "disconnected" };
    const native = await open({
      get_calendar_integration_preview: () => answer,
      connect_calendar_integration: () => {
        throw "denied";
      },
      disconnect_calendar_integration: () => ({ kind: "disconnected" }),
    });
    await click("calendar-connect-outlook");
    await settle();
    expect(errorsShown().map((error) => error.message)).toContain("Access to the calendar was refused in the browser.");

    answer = connected;
    await act(async () => native.emit("outlook-calendar:changed", null));
    await settle();
    expect(byId("calendar-refresh-outlook")).not.toBeNull();
    await click("calendar-disconnect-outlook");
    expect(native.calls.some(([name]) => name === "disconnect_calendar_integration")).toBe(false);
    expect(byId("calendar-disconnect-confirm-outlook")).not.toBeNull();
    await click("calendar-disconnect-yes-outlook");
    await settle();
    expect(native.calls.filter(([name]) => name === "disconnect_calendar_integration").map(([, args]) => args)).toEqual([
      { accountScope: "u12345abcde", provider: "outlook" },
    ]);
    expect(byId("calendar-provider-outlook")!.dataset.state).toBe("disconnected");
  });

  it("cancels a connect under way with Disconnect and shows no failure for it", async () => {
    let reject: (reason: unknown) => void = () => {};
    await open({
      get_calendar_integration_preview: () => ({ kind: "disconnected" }),
      connect_calendar_integration: () => new Promise((_, fail) => (reject = fail)),
      disconnect_calendar_integration: () => {
        reject("cancelled");
        return { kind: "disconnected" };
      },
    });
    await click("calendar-connect-outlook");
    expect(byId("calendar-provider-outlook")!.textContent).toContain("Waiting for the sign-in in your browser");
    await click("calendar-disconnect-outlook");
    await settle();
    expect(errorsShown()).toEqual([]);
    expect(byId("calendar-provider-outlook")!.dataset.state).toBe("disconnected");
  });
});
