import { describe, expect, it } from "vitest";
import { followDiscard, followSessionState } from "./pausedMeeting";

describe("paused meeting", () => {
  it("follows the meeting's state and its discard", () => {
    let paused = followSessionState(null, { sessionId: "m1", state: "recording" });
    expect(paused).toBeNull();
    paused = followSessionState(paused, { sessionId: "m1", state: "paused" });
    expect(paused).toEqual({ sessionId: "m1" });
    expect(followSessionState(paused, { sessionId: "m2", state: "idle" })).toEqual({ sessionId: "m1" });
    expect(followSessionState(paused, { sessionId: "m1", state: "recording" })).toBeNull();
    expect(followDiscard(paused, { sessionId: "m2" })).toEqual({ sessionId: "m1" });
    expect(followDiscard(paused, { sessionId: "m1" })).toBeNull();
    expect(followSessionState(paused, "nonsense")).toEqual({ sessionId: "m1" });
  });
});
