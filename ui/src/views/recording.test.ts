import { describe, expect, it } from "vitest";
import { addLiveLine, finishProgress, finishState, previewState, previewText, replacedLines } from "./recording";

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

describe("the finish's progress and summary preview", () => {
  it("reads the progress and keeps its percent within bounds", () => {
    expect(finishProgress({ stage: "task_extraction", percent: 30, message: "extracting tasks from transcript" })).toEqual({
      percent: 30,
      message: "extracting tasks from transcript",
    });
    expect(finishProgress({ stage: "x", percent: 140.4, message: "m" })?.percent).toBe(100);
    expect(finishProgress({ stage: "x", message: "m" })).toBeNull();
  });
  it("names each preview state", () => {
    expect(previewText(previewState({ sessionId: "m1", attemptId: "a", state: "generating", content: "" }))).toBe(
      "Writing the summary",
    );
    expect(previewText("complete")).toBe("Summary saved");
    expect(previewText("failed")).toBe("No summary was made");
    expect(previewText(previewState({ state: 3 }))).toBeNull();
  });
});
