import { afterEach, describe, expect, it, vi } from "vitest";
import type { NativeBridge } from "./bridge";
import {
  INACTIVITY_WARNING_EVENT,
  countdownText,
  keepRecordingAfterInactivity,
  onInactivityWarning,
  secondsLeft,
} from "./inactivity";
import { viewForWindow } from "../views/views";

afterEach(() => {
  delete window.__QUORVIL_IPC__;
});

describe("inactivity warning", () => {
  it("counts down in whole seconds and never below zero", () => {
    const warning = { sessionId: "m1", deadlineMs: 1_000_000 };
    expect(secondsLeft(warning, 940_000)).toBe(60);
    expect(secondsLeft(warning, 940_001)).toBe(60);
    expect(secondsLeft(warning, 999_001)).toBe(1);
    expect(secondsLeft(warning, 1_200_000)).toBe(0);
    expect(countdownText(60)).toBe("1:00");
    expect(countdownText(9)).toBe("0:09");
  });

  it("answers the warning it was shown and follows its event", async () => {
    const handlers: Record<string, (payload: unknown) => void> = {};
    const bridge: NativeBridge = {
      invoke: vi.fn(async () => null),
      listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
        handlers[event] = handler;
        return () => undefined;
      }),
      metadata: { windowLabel: "recording-inactivity-warning", webviewLabel: "recording-inactivity-warning" },
    };
    window.__QUORVIL_IPC__ = bridge;
    await keepRecordingAfterInactivity({ sessionId: "m1", deadlineMs: 42 });
    expect(bridge.invoke).toHaveBeenCalledWith("keep_recording_after_inactivity", { sessionId: "m1", deadlineMs: 42 });
    const seen: unknown[] = [];
    await onInactivityWarning((warning) => seen.push(warning));
    handlers[INACTIVITY_WARNING_EVENT]({ sessionId: "m1", deadlineMs: 7 });
    handlers[INACTIVITY_WARNING_EVENT](null);
    expect(seen).toEqual([{ sessionId: "m1", deadlineMs: 7 }, null]);
    expect(viewForWindow("recording-inactivity-warning").view).toBe("inactivity-warning");
  });
});
