import { describe, expect, it } from "vitest";
import { addLiveLine } from "./recording";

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
