import { describe, expect, it } from "vitest";
import { addLiveLine, recordingFlag } from "./recording";

describe("recording view state", () => {
  it("reads the flag of the UI state and ignores other payloads", () => {
    expect(recordingFlag({ is_recording: true })).toBe(true);
    expect(recordingFlag({ is_recording: false, chatbot_mode: "hidden" })).toBe(false);
    expect(recordingFlag({ isRecording: true })).toBeUndefined();
    expect(recordingFlag(null)).toBeUndefined();
  });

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
