import { describe, expect, it } from "vitest";
import type { VisualReference } from "../../ipc/visualContext";
import { bindingsAttribute, placeScreenshots, sentenceEnd, splitAtScreenshots } from "./screenshotPlacement";

const reference = (transcriptId: string, imageFile: string, extra: Partial<VisualReference> = {}): VisualReference => ({
  transcriptId,
  transcriptText: "",
  speechTimestampMs: 0,
  capturedAtMs: 0,
  observedUntilMs: 0,
  imageFile,
  ...extra,
});

describe("screenshot placement", () => {
  it("ends the sentence that starts at the offset, in UTF-16 units", () => {
    const text = "Intro 🚀 here. The chart grows! Last";
    const cases: [number, string][] = [
      [0, "Intro 🚀 here."],
      [text.indexOf("The"), "Intro 🚀 here. The chart grows!"],
      [text.indexOf("Last"), text],
    ];
    for (const [start, before] of cases) expect(text.slice(0, sentenceEnd(text, start)), String(start)).toBe(before);
  });

  it("puts each screenshot on its line, after its sentence, and one taken by hand on the line it names", () => {
    const lines = [
      { id: "l1", text: "First point. Second point." },
      { id: "l2", text: "Closing words." },
    ];
    const placed = placeScreenshots(lines, [
      reference("l1", "b.png", { placementStartUtf16: 13 }),
      reference("l1", "a.png", { placementStartUtf16: 0 }),
      reference("manual:1", "m.png", { transcriptText: "First point." }),
      reference("manual:2", "n.png", { transcriptText: "" }),
      reference("gone", "x.png"),
    ]);
    expect([...placed.keys()]).toEqual(["l1", "l2"]);
    expect(placed.get("l1")!.map((s) => [s.reference.imageFile, s.at])).toEqual([
      ["a.png", 12],
      ["b.png", 26],
      ["m.png", 26],
    ]);
    expect(placed.get("l2")!.map((s) => s.reference.imageFile)).toEqual(["n.png"]);
    expect(splitAtScreenshots(lines[0].text, placed.get("l1")!).map((p) => [p.text, p.after.length])).toEqual([
      ["First point.", 1],
      [" Second point.", 2],
    ]);
    const twice = placeScreenshots(lines, [
      reference("l1", "a.png", { placementStartUtf16: 0 }),
      reference("l2", "a.png", { placementStartUtf16: 0 }),
      reference("l1", "a.png", { placementStartUtf16: 2 }),
      reference("l1", "c.png", { placementStartUtf16: 0 }),
      reference("l1", "a.png", { placementStartUtf16: 13 }),
    ]);
    expect(splitAtScreenshots(lines[0].text, twice.get("l1")!).map((p) => [p.text, p.after.map((s) => s.reference.imageFile)])).toEqual([
      ["First point.", ["a.png", "c.png"]],
      [" Second point.", ["a.png"]],
    ]);
    expect(JSON.parse(bindingsAttribute(placed.get("l2")!))).toEqual([
      { imageFile: "n.png", lineId: "l2", representativeTranscriptId: "l2", sourceTranscriptId: "manual:2" },
    ]);
  });

  it("puts a screenshot of a live line the finished transcript replaced on the line that begins what was said", () => {
    // The whole-meeting transcription's lines, one sentence each, the same sentence twice.
    const lines = [
      { id: "b-0", text: "The plan is cobalt." },
      { id: "b-1", text: "Please remember the crimson valley plan." },
      { id: "b-2", text: "Bob reviews it." },
      { id: "b-3", text: "Please remember the crimson valley plan." },
    ];
    const live = (id: string, transcriptText: string, extra: Partial<VisualReference> = {}) =>
      reference(id, "s.png", { transcriptText, ...extra });
    const placed = placeScreenshots(lines, [
      live("run:2:speech", "Please remember the crimson valley plan.\n Bob reviews it.", { placementStartUtf16: 3 }),
      live("run:1:speech", "The plan"),
      live("run:3:speech", "Nobody said this."),
      live("run:4:speech", "  "),
    ]);
    expect([...placed.entries()].map(([id, shots]) => [id, shots.map((s) => [s.reference.transcriptId, s.at])])).toEqual([
      ["b-1", [["run:2:speech", lines[1].text.length]]],
      ["b-0", [["run:1:speech", lines[0].text.length]]],
    ]);
    expect(JSON.parse(bindingsAttribute(placed.get("b-1")!))).toEqual([
      { imageFile: "s.png", lineId: "b-1", representativeTranscriptId: "b-1", sourceTranscriptId: "run:2:speech" },
    ]);
  });
});
