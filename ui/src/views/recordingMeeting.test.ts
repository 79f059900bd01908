import { describe, expect, it } from "vitest";
import {
  elapsedMs,
  followDiscard,
  followFinishing,
  followSessionState,
  hearing,
  recordAction,
  withStartedAt,
} from "./recordingMeeting";

describe("recording meeting", () => {
  it("follows the meeting's states and its discard", () => {
    let m = followSessionState(null, { sessionId: "m1", state: "recording" }, 1_000);
    expect(m).toMatchObject({ sessionId: "m1", state: "recording", startedAt: null });
    m = followSessionState(m, { sessionId: "m1", state: "paused" }, 2_000);
    expect(m).toMatchObject({ state: "paused", pausedSince: 2_000 });
    // Another meeting's change and nonsense leave it alone; an event without an id is its own.
    expect(followSessionState(m, { sessionId: "m2", state: "idle" }, 3_000)).toBe(m);
    expect(followSessionState(m, "nonsense", 3_000)).toBe(m);
    expect(followSessionState(m, { sessionId: "", state: "recording" }, 3_000)).toMatchObject({
      sessionId: "m1",
      state: "recording",
      pausedMs: 1_000,
    });
    expect(followSessionState(m, { sessionId: "m1", state: "processing" }, 3_000)).toBeNull();
    expect(followDiscard(m, { sessionId: "m2" })).toBe(m);
    expect(followDiscard(m, { sessionId: "m1" })).toBeNull();
    // A meeting first seen paused keeps its pause from then on.
    expect(followSessionState(null, { sessionId: "m3", state: "paused" }, 5_000)).toMatchObject({ pausedSince: 5_000 });
  });

  it("counts the recorded time from the start without the pauses it saw", () => {
    const start = Date.parse("2026-03-01T10:00:00Z");
    let m = followSessionState(null, { sessionId: "m1", state: "recording" }, start + 500);
    expect(elapsedMs(m!, start + 10_000)).toBeNull();
    m = withStartedAt(m, "m1", "2026-03-01T10:00:00Z");
    expect(withStartedAt(m, "m2", "2026-03-01T11:00:00Z")).toBe(m);
    expect(withStartedAt(m, "m1", "not a time")).toBe(m);
    expect(elapsedMs(m!, start + 10_000)).toBe(10_000);
    m = followSessionState(m, { sessionId: "m1", state: "paused" }, start + 20_000);
    // The clock stands still while paused...
    expect(elapsedMs(m!, start + 90_000)).toBe(20_000);
    m = followSessionState(m, { sessionId: "m1", state: "recording" }, start + 80_000);
    // ...and goes on without the minute of pause.
    expect(elapsedMs(m!, start + 95_000)).toBe(35_000);
  });

  it("is finishing from the finish's start until it is processing, its time standing still", () => {
    const start = Date.parse("2026-03-01T10:00:00Z");
    let m = withStartedAt(followSessionState(null, { sessionId: "m1", state: "recording" }, start), "m1", "2026-03-01T10:00:00Z");
    expect(followFinishing(m, { sessionId: "m2" }, start + 5_000)).toBe(m);
    expect(followFinishing(null, { sessionId: "m1" }, start + 5_000)).toBeNull();
    m = followFinishing(m, { sessionId: "m1" }, start + 65_000);
    expect(m).toMatchObject({ state: "finishing", pausedSince: start + 65_000 });
    expect(elapsedMs(m!, start + 70_000)).toBe(65_000);
    // The dot does not pause a finishing meeting, even while the ring's flag is still on.
    expect(recordAction(true, m)).toBe("start");
    expect(followSessionState(m, { sessionId: "m1", state: "processing" }, start + 71_000)).toBeNull();
    // A paused meeting finishes with the time of its pause.
    const paused = followSessionState(m, { sessionId: "m1", state: "paused" }, start + 1_000);
    expect(followFinishing(paused, { sessionId: "m1" }, start + 9_000)).toMatchObject({ pausedSince: start + 1_000 });
  });

  it("tells whether speech is arriving", () => {
    expect(hearing(null, 1_000)).toBe(false);
    expect(hearing(1_000, 16_000)).toBe(true);
    expect(hearing(1_000, 16_001)).toBe(false);
  });
});

describe("record dot", () => {
  it("starts, pauses, and resumes a paused meeting", () => {
    const paused = followSessionState(null, { sessionId: "m1", state: "paused" }, 0);
    expect(recordAction(false, null)).toBe("start");
    expect(recordAction(true, null)).toBe("pause");
    expect(recordAction(false, paused)).toBe("resume");
    expect(recordAction(true, paused)).toBe("pause");
  });
});
