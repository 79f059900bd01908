import { act, useRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeNative, settle } from "../testing/fakeNative";
import { mountEachTest } from "../testing/mount";
import type { RecordingMeeting } from "./recordingMeeting";
import { useRecordedClockText, useRecordedTime, useRecordingMeeting } from "./useRecordingMeeting";

const view = mountEachTest();
let renders = 0;
let windowRenders = 0;

function Clock({ meeting }: { meeting: RecordingMeeting | null }) {
  const { elapsed, hearing } = useRecordedTime(meeting);
  renders += 1;
  return <span>{`${elapsed ?? "none"} ${hearing ? "hearing" : "waiting"}`}</span>;
}

// The clock alone, as the widget shows it.
let clockRenders = 0;
function BareClock() {
  const meeting = useRecordingMeeting();
  const time = useRef<HTMLSpanElement>(null);
  useRecordedClockText(meeting, time, String);
  clockRenders += 1;
  return <span ref={time} />;
}

function setVisibility(state: "visible" | "hidden") {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
  act(() => {
    document.dispatchEvent(new Event("visibilitychange"));
  });
}

// A window around the clock, as the chat window holds its live transcript and meeting list.
function Probe() {
  const meeting = useRecordingMeeting();
  windowRenders += 1;
  return (
    <div>
      <Clock meeting={meeting} />
    </div>
  );
}

async function startRecording(page: React.ReactElement) {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  vi.setSystemTime(1_000_000);
  const native = installFakeNative("chatbot", {
    get_session_by_id: () => ({ success: true, data: { id: "m1", recordingStartedAt: new Date(1_000_000).toISOString() } }),
  });
  act(() => view.root.render(page));
  await native.emit("session:state_changed", { sessionId: "m1", state: "recording" });
  await settle();
  return native;
}

describe("the recorded time and the speech indicator", () => {
  afterEach(() => {
    vi.useRealTimers();
    setVisibility("visible");
  });

  it("the clock alone ticks on the whole second without following the live lines or drawing again", async () => {
    const native = await startRecording(<BareClock />);
    const listened = vi.mocked(native.bridge.listen).mock.calls.map(([event]) => event);
    expect(listened).not.toContain("transcript:line");
    const before = clockRenders;
    act(() => vi.advanceTimersByTime(2_000));
    expect(view.container.textContent).toBe("2000");
    expect(clockRenders).toBe(before);
    setVisibility("hidden");
    act(() => vi.advanceTimersByTime(3_000));
    expect(view.container.textContent).toBe("2000");
    setVisibility("visible");
    expect(view.container.textContent).toBe("5000");
  });

  it("a hidden window does not tick and shows the time at once when shown again", async () => {
    await startRecording(<Probe />);
    setVisibility("hidden");
    const before = renders;
    act(() => vi.advanceTimersByTime(5_000));
    expect(renders).toBe(before);
    expect(vi.getTimerCount()).toBe(0);
    setVisibility("visible");
    expect(view.container.textContent).toContain("5000");
    act(() => vi.advanceTimersByTime(1_000));
    expect(view.container.textContent).toContain("6000");
  });

  it("lines that come while the window is hidden do not show speech as arriving", async () => {
    const native = await startRecording(<Probe />);
    setVisibility("hidden");
    await native.emit("transcript:line", { text: "said while hidden", isFinal: true });
    setVisibility("visible");
    expect(view.container.textContent).toContain("waiting");
    await native.emit("transcript:line", { text: "said now", isFinal: false });
    expect(view.container.textContent).toContain("hearing");
  });

  it("redraw once a second while recording, not for every live line", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    vi.setSystemTime(1_000_000);
    const native = installFakeNative("chatbot", {
      get_session_by_id: () => ({ success: true, data: { id: "m1", recordingStartedAt: new Date(1_000_000).toISOString() } }),
    });
    act(() => view.root.render(<Probe />));
    await native.emit("session:state_changed", { sessionId: "m1", state: "recording" });
    await settle();
    await native.emit("transcript:line", { text: "hello", isFinal: false });
    expect(view.container.textContent).toContain("hearing");

    // Partial and final lines arriving within the second change nothing on the page.
    const before = renders;
    const windowBefore = windowRenders;
    for (let i = 0; i < 10; i++) {
      vi.setSystemTime(1_000_100 + i * 50);
      await native.emit("transcript:line", { text: `hello ${i}`, isFinal: i % 2 === 1 });
    }
    expect(renders).toBe(before);

    // The clock's tick redraws, once a second on the whole second.
    act(() => vi.advanceTimersByTime(1_000));
    expect(renders).toBe(before + 1);
    act(() => vi.advanceTimersByTime(1_000));
    expect(renders).toBe(before + 2);
    expect(vi.getTimerCount()).toBe(1);
    // Only the clock redraws: the window around it neither for the lines nor for the ticks.
    expect(windowRenders).toBe(windowBefore);
  });
});
