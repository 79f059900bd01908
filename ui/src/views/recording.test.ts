import { describe, expect, it } from "vitest";
import { addLiveLine, finishState, replacedLines } from "./recording";

describe("live lines", () => {
  it("replaces the running partial and keeps final lines in order", () => {
    let lines = addLiveLine([], { seq: 1, text: "hel", isFinal: false });
    lines = addLiveLine(lines, { seq: 1, text: "hello", isFinal: false });
    lines = addLiveLine(lines, { seq: 2, text: "hello world", isFinal: true });
    lines = addLiveLine(lines, { seq: 3, text: "next", isFinal: false });
    lines = addLiveLine(lines, { seq: 3, text: "next one", isFinal: true });
    lines = addLiveLine(lines, { text: "no seq" });
    expect(lines.map((l) => l.text)).toEqual(["hello world", "next one"]);
  });
});

describe("a finished meeting", () => {
  it("shows the committed transcript in place of the live lines", () => {
    const lines = replacedLines({ sessionId: "m1", lines: [{ id: "a", text: "hello world" }, { id: "b" }, null] });
    expect(lines).toEqual([{ seq: 1, text: "hello world", isFinal: true }]);
    expect(replacedLines({ sessionId: "m1" })).toBeNull();
  });
  it("follows processing, ready and error only", () => {
    expect(finishState({ sessionId: "m1", state: "ready" })).toBe("ready");
    expect(finishState({ sessionId: "m1", state: "recording" })).toBeNull();
  });
});
