// Text that changes every second is a new text node each time, never changed in place
// (WebKitGTK wakes the program about 24 times for a text node changed in place).
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeNative, settle } from "../testing/fakeNative";
import { mountEachTest } from "../testing/mount";
import { InactivityWarningView } from "./InactivityWarning";
import { LiveLines } from "./LiveLines";
import { RecordingBar } from "./RecordingBar";
import type { RecordingMeeting } from "./recordingMeeting";
import { Widget } from "./Widget";

const view = mountEachTest();
const started = new Date(1_000_000).toISOString();
const meeting: RecordingMeeting = { sessionId: "m1", state: "recording", startedAt: 1_000_000, pausedMs: 0, pausedSince: null };

interface Clock {
  name: string;
  selector: string;
  show: () => Promise<void>;
}

const clocks: Clock[] = [
  {
    name: "the widget's recorded time",
    selector: ".widget-elapsed",
    show: async () => {
      const native = installFakeNative("main", {
        get_ui_state: () => ({ is_recording: true, chatbot_mode: "hidden" }),
        get_session_by_id: () => ({ success: true, data: { id: "m1", recordingStartedAt: started } }),
        get_settings: () => ({}),
      });
      act(() => view.root.render(<Widget />));
      await native.emit("session:state_changed", { sessionId: "m1", state: "recording" });
    },
  },
  {
    name: "the recording bar's time",
    selector: ".recording-elapsed",
    show: async () => {
      installFakeNative("chatbot", {});
      act(() => view.root.render(<RecordingBar meeting={meeting} language="en" />));
    },
  },
  {
    name: "the inactivity warning's countdown",
    selector: ".inactivity-warning strong",
    show: async () => {
      const native = installFakeNative("inactivity-warning", { get_recording_inactivity_warning: () => null });
      act(() => view.root.render(<InactivityWarningView />));
      await settle();
      await native.emit("recording:inactivity_warning", { sessionId: "m1", deadlineMs: 1_065_000 });
    },
  },
];

describe("text that changes every second", () => {
  afterEach(() => vi.useRealTimers());

  it.each(clocks)("$name is a new text node at each tick", async ({ selector, show }) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    vi.setSystemTime(1_000_000);
    await show();
    await settle();
    const before = view.container.querySelector(selector)?.firstChild;
    const text = before?.textContent;
    expect(text).toBeTruthy();
    act(() => vi.advanceTimersByTime(1_000));
    const after = view.container.querySelector(selector)?.firstChild;
    expect(after?.textContent).not.toBe(text);
    expect(after).not.toBe(before);
    expect(before?.isConnected).toBe(false);
  });

  it("a live line whose text grows is a new element, the lines before it stay", () => {
    const first = { seq: 1, text: "Hello.", isFinal: true };
    act(() => view.root.render(<LiveLines lines={[first, { seq: 2, text: "The num", isFinal: false }]} />));
    const [kept, partial] = Array.from(view.container.querySelectorAll("p"));
    act(() => view.root.render(<LiveLines lines={[first, { seq: 2, text: "The numbers", isFinal: true }]} />));
    const [keptAfter, grown] = Array.from(view.container.querySelectorAll("p"));
    expect(keptAfter).toBe(kept);
    expect(grown.textContent).toBe("The numbers");
    expect(grown).not.toBe(partial);
  });
});
