import { describe, expect, it } from "vitest";
import {
  addLiveLine,
  batchResult,
  finishProgress,
  finishState,
  holdLine,
  livePanelReducer,
  previewState,
  previewText,
  replacedLines,
  transcriptHeading,
  type LivePanel,
  type WaitingLine,
} from "./recording";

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

describe("lines held for a hidden window", () => {
  const m1 = (seq: number, text: string, isFinal = true) => ({ sessionId: "m1", seq, text, isFinal });
  const cases: Array<[string, unknown[], number]> = [
    ["a turn's partials, then its final line", [m1(1, "h", false), m1(1, "he", false), m1(1, "hello")], 1],
    ["the next turn after a partial", [m1(1, "hel", false), m1(2, "next", false), m1(2, "next one")], 1],
    ["final lines in order", [m1(1, "a"), m1(2, "b"), m1(3, "c")], 3],
    ["a final line shown again", [m1(1, "a"), m1(1, "A")], 1],
    ["a line without a seq keeps the partial", [m1(1, "a", false), { sessionId: "m1", text: "x" }], 2],
    ["another meeting's line", [m1(1, "a", false), { ...m1(1, "b"), sessionId: "m2" }], 2],
  ];
  it.each(cases)("%s draw as the lines one by one would, from %#", (_, payloads, held) => {
    const waiting: WaitingLine[] = [];
    for (const payload of payloads) holdLine(waiting, { payload, recordingId: "m1" });
    expect(waiting).toHaveLength(held);
    const draw = (all: unknown[]) =>
      all.reduce<LivePanel | null>((panel, payload) => livePanelReducer(panel, { type: "line", payload, recordingId: "m1" }), null);
    expect(draw(waiting.map((w) => w.payload))).toEqual(draw(payloads));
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
    expect(previewText("complete", "de")).toBe("Zusammenfassung gespeichert");
  });
  it("heads the live panel by the finish's state, in the chosen language", () => {
    expect([null, "processing", "ready", "error"].map((state) => transcriptHeading(state))).toEqual([
      "Live transcript",
      "Finishing the meeting",
      "Meeting ready",
      "The meeting could not be finished",
    ]);
    expect(transcriptHeading("ready", "de")).toBe("Besprechung fertig");
  });
});

describe("the live panel", () => {
  const line = (sessionId: string, seq: number, text: string) => ({ sessionId, seq, text, isFinal: true });
  it("shows the recording meeting's lines only, through its finish", () => {
    let panel: LivePanel | null = null;
    // A pasted transcript's line and an import's transcript belong to no recording here.
    panel = livePanelReducer(panel, { type: "line", payload: line("paste", 1, "Ada: hi"), recordingId: null });
    panel = livePanelReducer(panel, { type: "replace", payload: { sessionId: "import", lines: [{ id: "a", text: "x" }] } });
    expect(panel).toBeNull();
    // The recording's state may arrive before the page knows the meeting records.
    panel = livePanelReducer(panel, { type: "state", payload: { sessionId: "rec", state: "recording" } });
    panel = livePanelReducer(panel, { type: "line", payload: line("rec", 1, "hello"), recordingId: null });
    panel = livePanelReducer(panel, { type: "line", payload: line("paste", 1, "Ada: hi"), recordingId: "rec" });
    panel = livePanelReducer(panel, { type: "state", payload: { sessionId: "other", state: "idle" } });
    panel = livePanelReducer(panel, { type: "state", payload: { sessionId: "rec", state: "processing" } });
    expect(panel).toEqual({ sessionId: "rec", lines: [{ seq: 1, text: "hello", isFinal: true }], state: "processing" });
    // Opening a meeting while the finish runs keeps it; once ready, the panel goes.
    expect(livePanelReducer(panel, { type: "meetingOpened" })).toBe(panel);
    panel = livePanelReducer(panel, { type: "replace", payload: { sessionId: "rec", lines: [{ id: "a", text: "Hello." }] } });
    panel = livePanelReducer(panel, { type: "state", payload: { sessionId: "rec", state: "ready" } });
    expect(panel?.lines.map((l) => l.text)).toEqual(["Hello."]);
    expect(livePanelReducer(panel, { type: "meetingOpened" })).toBeNull();
  });
  it("goes with its discarded meeting and starts afresh with the next recording", () => {
    let panel = livePanelReducer(null, { type: "line", payload: line("rec", 1, "hello"), recordingId: "rec" });
    expect(livePanelReducer(panel, { type: "discarded", payload: { sessionId: "other" } })).toBe(panel);
    expect(livePanelReducer(panel, { type: "discarded", payload: { sessionId: "rec" } })).toBeNull();
    panel = livePanelReducer(panel, { type: "line", payload: line("next", 1, "again"), recordingId: "next" });
    expect(panel).toEqual({ sessionId: "next", lines: [{ seq: 1, text: "again", isFinal: true }], state: null });
  });
});

describe("the screen recorder's lines", () => {
  const line = (sessionId: string, seq: number, text: string, isFinal: boolean) => ({ sessionId, seq, ts: 0, text, isFinal });

  it("are the recording meeting's, keyed by their recording and seq", () => {
    let panel: LivePanel | null = null;
    const add = (payload: unknown) => (panel = livePanelReducer(panel, { type: "line", payload, recordingId: "m1" }));
    add(line("session-1", 1, "hello wor", false));
    add(line("session-1", 1, "hello world", true));
    // A resume: a new recorder recording counts from 1 again.
    add(line("session-2", 1, "second half", true));
    expect(panel!.sessionId).toBe("m1");
    expect(panel!.lines.map((l) => l.text)).toEqual(["hello world", "second half"]);
  });

  it("withdraw a line with an empty final", () => {
    let lines = addLiveLine([], line("session-1", 3, "um um", false));
    lines = addLiveLine(lines, line("session-1", 4, "kept", true));
    lines = addLiveLine(lines, line("session-1", 3, "", true));
    expect(lines.map((l) => l.text)).toEqual(["kept"]);
    expect(addLiveLine(lines, line("session-1", 9, "", true))).toEqual(lines);
  });

  it("hold one batch result per recording, its label apart", () => {
    let lines = addLiveLine([], line("session-1", 1, "a live line", true));
    lines = addLiveLine(lines, line("session-1", -1, "[Batch result]\nfirst row\nsecond row", true));
    lines = addLiveLine(lines, line("session-2", -1, "[Batch result]\nthe next recording's", true));
    lines = addLiveLine(lines, line("session-1", -1, "[Batch result]\nfirst row again", true));
    expect(lines.map((l) => l.text)).toEqual([
      "a live line",
      "[Batch result]\nfirst row again",
      "[Batch result]\nthe next recording's",
    ]);
    expect(batchResult(lines[1])).toEqual({ label: "[Batch result]", text: "first row again" });
    expect(batchResult(lines[0])).toBeNull();
    expect(batchResult({ seq: -1, text: "[Batch result]\nown capture", isFinal: true })).toBeNull();
  });

  it("are not shown without a recording meeting", () => {
    expect(livePanelReducer(null, { type: "line", payload: line("session-1", 1, "x", true), recordingId: null })).toBeNull();
  });
});
