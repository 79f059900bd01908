import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeNative, settle } from "../testing/fakeNative";
import { mountEachTest } from "../testing/mount";
import { useRecordingMeeting } from "./useRecordingMeeting";

const view = mountEachTest();
let renders = 0;

function Probe() {
  const { elapsed, hearing } = useRecordingMeeting();
  renders += 1;
  return <span>{`${elapsed ?? "none"} ${hearing ? "hearing" : "waiting"}`}</span>;
}

describe("the recorded time and the speech indicator", () => {
  afterEach(() => vi.useRealTimers());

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
  });
});
