import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeNative, settle } from "../testing/fakeNative";
import { mountEachTest } from "../testing/mount";
import { InactivityWarningView } from "./InactivityWarning";

const view = mountEachTest();

describe("the inactivity warning window", () => {
  afterEach(() => vi.useRealTimers());

  it("keeps no timer while no warning is shown, and counts down once a second while one is", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    vi.setSystemTime(1_000_000);
    const native = installFakeNative("inactivity-warning", { get_recording_inactivity_warning: () => null });
    act(() => view.root.render(<InactivityWarningView />));
    await settle();
    expect(vi.getTimerCount()).toBe(0);

    await native.emit("recording:inactivity_warning", { sessionId: "m1", deadlineMs: 1_065_000 });
    expect(view.container.textContent).toContain("1:05");
    expect(vi.getTimerCount()).toBe(1);
    act(() => vi.advanceTimersByTime(1_000));
    expect(view.container.textContent).toContain("1:04");

    await native.emit("recording:inactivity_warning", null);
    expect(view.container.querySelector("button")).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });
});
