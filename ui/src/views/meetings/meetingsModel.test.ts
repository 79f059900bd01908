import { describe, expect, it } from "vitest";
import type { LoadedSession, SessionListEntry, TranscriptLine } from "./meetingsApi";
import { unwrap } from "./meetingsApi";
import {
  formatOffset,
  initialMeetingsState,
  lineOffsets,
  meetingDate,
  meetingsReducer,
  shownLines,
  stateLabel,
  type MeetingsAction,
  type MeetingsState,
  citedPassage,
  contextFilePaths,
  fileName,
  markedParts,
  replacedTranscript,
} from "./meetingsModel";

function entry(id: string, isMeeting = true, createdAt = "2026-03-01T10:00:00+01:00"): SessionListEntry {
  return {
    id,
    title: `Meeting ${id}`,
    createdAt,
    updatedAt: createdAt,
    transcriptLineCount: 1,
    chatMessageCount: 0,
    isMeeting,
  };
}

function loaded(id: string, transcript: TranscriptLine[] = [], extra: Partial<LoadedSession> = {}): LoadedSession {
  return {
    id,
    name: `Meeting ${id}`,
    state: "ready",
    createdAt: "2026-03-01T10:00:00+01:00",
    updatedAt: "2026-03-01T10:00:00+01:00",
    transcript,
    contextFiles: [],
    ...extra,
  };
}

const interrupted = { code: "AUDIO_CAPTURE_INTERRUPTED", message: "This recording was interrupted." };

function run(...actions: MeetingsAction[]): MeetingsState {
  return actions.reduce(meetingsReducer, initialMeetingsState);
}

describe("meeting list", () => {
  it("keeps only meetings with content, in the order given, and fills in each state as it arrives", () => {
    const chat = { ...entry("chat", false), transcriptLineCount: 0, chatMessageCount: 2 };
    const state = run(
      { type: "listLoaded", entries: [entry("b"), { ...entry("empty", false), transcriptLineCount: 0 }, chat, entry("a")] },
      { type: "stateKnown", id: "a", state: "error" },
      { type: "stateKnown", id: "gone", state: "ready" },
    );
    expect(state.list).toEqual({
      status: "ready",
      rows: [
        { id: "b", title: "Meeting b", date: "2026-03-01 10:00", state: null },
        { id: "chat", title: "Meeting chat", date: "2026-03-01 10:00", state: null },
        { id: "a", title: "Meeting a", date: "2026-03-01 10:00", state: "error" },
      ],
    });
    expect(stateLabel(null)).toBe("…");
    expect(stateLabel("error")).toBe("Error");
    // In the chosen interface language; a state the catalogs do not know reads as it came.
    expect(stateLabel("ready", "de")).toBe("Fertig");
    expect(stateLabel("archived" as never, "de")).toBe("archived");
  });

  it("shows the recorded wall time of the creation, or the text as it is", () => {
    expect(meetingDate("2026-12-31T23:59:59.123-08:00")).toBe("2026-12-31 23:59");
    expect(meetingDate("not a date")).toBe("not a date");
  });

  it("reports a failed list", () => {
    expect(run({ type: "listFailed", error: "Storage error: x" }).list).toEqual({
      status: "failed",
      error: "Storage error: x",
    });
  });

  it("takes the data of a successful envelope and the error of a failed one", () => {
    expect(unwrap({ success: true, data: [1] })).toEqual([1]);
    expect(() => unwrap({ success: false, error: "Session not found: x" })).toThrow("Session not found: x");
  });
});

describe("meetings that change while the list is shown", () => {
  it("lists a meeting that starts recording at once, follows its state, and drops it when discarded", () => {
    const session = (state: LoadedSession["state"]) => ({ ...loaded("new", [], { state }), name: "Meeting new" });
    let state = run(
      { type: "listLoaded", entries: [entry("a")] },
      { type: "meetingChanged", meeting: session("recording") },
    );
    expect(state.list.status === "ready" && state.list.rows.map((r) => [r.id, r.state])).toEqual([
      ["new", "recording"],
      ["a", null],
    ]);
    state = meetingsReducer(state, { type: "meetingChanged", meeting: session("paused") });
    expect(state.list.status === "ready" && state.list.rows[0].state).toBe("paused");
    // A stored meeting changes in place; a failed start's prepared meeting leaves the list.
    state = meetingsReducer(state, { type: "meetingChanged", meeting: { ...loaded("a"), state: "processing" } });
    expect(state.list.status === "ready" && state.list.rows[1].state).toBe("processing");
    const rolledBack = meetingsReducer(state, { type: "meetingChanged", meeting: session("idle") });
    expect(rolledBack.list.status === "ready" && rolledBack.list.rows.map((r) => r.id)).toEqual(["a"]);
    // A discard closes the meeting when it is the one opened.
    state = meetingsReducer(state, { type: "openStarted", id: "new" });
    state = meetingsReducer(state, { type: "discarded", id: "new" });
    expect(state.open).toEqual({ status: "none" });
    expect(state.list.status === "ready" && state.list.rows.map((r) => r.id)).toEqual(["a"]);
    expect(meetingsReducer(state, { type: "discarded", id: "other" })).toEqual(state);
  });
});

describe("opening a meeting", () => {
  it("shows the meeting it asked for and drops the answer for one it left", () => {
    const listed: MeetingsAction = { type: "listLoaded", entries: [entry("a"), entry("b")] };
    let state = run(listed, { type: "openStarted", id: "a" }, { type: "openStarted", id: "b" });
    state = meetingsReducer(state, { type: "openLoaded", id: "a", meeting: loaded("a") });
    expect(state.open).toEqual({ status: "loading", id: "b" });
    state = meetingsReducer(state, { type: "openLoaded", id: "b", meeting: loaded("b", [], { state: "completed" }) });
    expect(state.open.status).toBe("open");
    // The opened meeting's state reaches its row too.
    expect(state.list.status === "ready" && state.list.rows[1].state).toBe("completed");
    expect(meetingsReducer(state, { type: "openFailed", id: "b" }).open.status).toBe("open");
    expect(meetingsReducer(state, { type: "closed" }).open).toEqual({ status: "none" });
  });

  it("shows the interrupted-capture text that comes while the meeting opens, and forgets it on the next open", () => {
    let state = run({ type: "openStarted", id: "a" }, { type: "errorEvent", payload: interrupted });
    expect(state.notice).toBe(interrupted.message);
    state = meetingsReducer(state, { type: "openLoaded", id: "a", meeting: loaded("a", [], { state: "error" }) });
    expect(state.notice).toBe(interrupted.message);
    state = meetingsReducer(state, { type: "openStarted", id: "b" });
    expect(state.notice).toBeNull();
    // Also when it comes just after the answer.
    state = meetingsReducer(state, { type: "openLoaded", id: "b", meeting: loaded("b") });
    expect(meetingsReducer(state, { type: "errorEvent", payload: interrupted }).notice).toBe(interrupted.message);
  });

  it.each([
    ["another code", { code: "ERROR", message: "Failed to load session: x" }],
    ["a payload without a message", { code: "AUDIO_CAPTURE_INTERRUPTED" }],
    ["a string", "AUDIO_CAPTURE_INTERRUPTED"],
    ["null", null],
  ])("ignores %s", (_name, payload) => {
    expect(run({ type: "openStarted", id: "a" }, { type: "errorEvent", payload }).notice).toBeNull();
  });

  it("ignores the interrupted-capture text when no meeting is being opened", () => {
    expect(run({ type: "errorEvent", payload: interrupted }).notice).toBeNull();
    const failed = run({ type: "openStarted", id: "a" }, { type: "openFailed", id: "a" });
    expect(meetingsReducer(failed, { type: "errorEvent", payload: interrupted }).notice).toBeNull();
  });
});

describe("transcript lines", () => {
  const line = (id: string, timestamp: number, speaker?: string): TranscriptLine => ({
    id,
    timestamp,
    speaker,
    text: `text ${id}`,
  });

  it("counts times from the recording's start, whatever unit the lines were stored in", () => {
    const start = Date.parse("2026-03-01T10:00:00Z");
    // Unix milliseconds and Unix seconds against the start; offsets as they are.
    expect(lineOffsets([line("1", start + 5_000), line("2", start / 1000 + 75)], "2026-03-01T10:00:00Z")).toEqual([
      5_000, 75_000,
    ]);
    expect(lineOffsets([line("1", 1_500), line("2", 62_000)])).toEqual([1_500, 62_000]);
    // Without a start, from the earliest line; a line before the start counts as 0.
    expect(lineOffsets([line("1", start + 9_000), line("2", start + 2_000)])).toEqual([7_000, 0]);
    expect(lineOffsets([line("1", start - 1_000)], "2026-03-01T10:00:00Z")).toEqual([0]);
  });

  it.each([
    [0, "0:00"],
    [59_999, "0:59"],
    [61_000, "1:01"],
    [3_600_000, "1:00:00"],
    [3_725_000, "1:02:05"],
  ])("shows %d ms as %s", (ms, text) => {
    expect(formatOffset(ms)).toBe(text);
  });

  it("shows each line with its speaker and time, a line without a speaker as unknown", () => {
    const meeting = loaded("a", [line("1", 2_000, "Ada"), line("2", 65_000), line("3", 70_000, "  ")]);
    expect(shownLines(meeting)).toEqual([
      { id: "1", speaker: "Ada", time: "0:02", text: "text 1", stored: "text 1" },
      { id: "2", speaker: "Unknown speaker", time: "1:05", text: "text 2", stored: "text 2" },
      { id: "3", speaker: "Unknown speaker", time: "1:10", text: "text 3", stored: "text 3" },
    ]);
  });

  it("shows each line with the meeting's correction notes, keeping the stored text", () => {
    const meeting = {
      ...loaded("a", [{ id: "1", timestamp: 0, speaker: "Ada", text: "We ship cloudbench." }]),
      correctionNotes: [{ original: "cloudbench", corrected: "Clawbench" }],
    };
    expect(shownLines(meeting)).toEqual([
      { id: "1", speaker: "Ada", time: "0:00", text: "We ship Clawbench.", stored: "We ship cloudbench." },
    ]);
  });

  it("shows a pasted transcript as it was pasted, naming its own speakers", () => {
    const pasted = "Ada: The budget goes out on Friday.\nBo: I book the venue.\n";
    const meeting = loaded("a", [{ id: "p", timestamp: 0, text: pasted }, { id: "q", timestamp: 0, text: "one line\n" }]);
    expect(shownLines(meeting)).toEqual([
      { id: "p", speaker: "", time: "0:00", text: pasted, stored: pasted },
      { id: "q", speaker: "Unknown speaker", time: "0:00", text: "one line\n", stored: "one line\n" },
    ]);
  });
});

describe("cited passages", () => {
  it("cut the line at UTF-16 offsets, which are string indices", () => {
    // "😀" is two UTF-16 code units: "budget" starts at 8.
    expect(markedParts("Café 😀 budget", { start: 8, end: 14 })).toEqual({ before: "Café 😀 ", cited: "budget", after: "" });
    for (const range of [{ start: 0, end: 99 }, { start: 5, end: 5 }, { start: -1, end: 2 }, null]) {
      expect(markedParts("Café 😀 budget", range)).toEqual({ before: "", cited: "Café 😀 budget", after: "" });
    }
  });

  it("take the first located passage, else the first cited line", () => {
    const passage = { lineId: "l2", startUtf16: 1, endUtf16: 4, quote: "x" };
    expect(citedPassage({ bulletText: "b", lineIds: ["l1"], quotes: [], passages: [passage] })).toEqual({
      lineId: "l2",
      range: { start: 1, end: 4 },
    });
    expect(citedPassage({ bulletText: "b", lineIds: ["l1"], quotes: [], passages: [] })).toEqual({ lineId: "l1", range: null });
    expect(citedPassage({ bulletText: "b", lineIds: [], quotes: [] })).toBeNull();
  });
});

describe("events of the opened meeting", () => {
  it("read the replaced transcript and the context files defensively", () => {
    expect(replacedTranscript({ sessionId: "a", lines: [{ id: "1", text: "x", timestamp: 0 }, { id: 2 }, null] })).toEqual({
      sessionId: "a",
      lines: [{ id: "1", text: "x", timestamp: 0 }],
    });
    expect(replacedTranscript({ lines: [] })).toBeNull();
    expect(contextFilePaths({ files: [{ path: "/a/b.md" }, { name: "x" }] })).toEqual(["/a/b.md"]);
    expect(contextFilePaths([])).toBeNull();
    expect(fileName("/home/ada/plan.md")).toBe("plan.md");
    expect(fileName("C:\\Users\\ada\\plan.md")).toBe("plan.md");
  });

  it("mark the files a correction used, until the files change", () => {
    const opened = run(
      { type: "openStarted", id: "m1" },
      { type: "openLoaded", id: "m1", meeting: loaded("m1", [], { contextFiles: ["/d/a.docx"] }) },
    );
    const applied = (state: MeetingsState) => state.open.status === "open" && state.open.meeting.contextCorrectionApplied;
    const marked = meetingsReducer(opened, { type: "contextCorrectionState", payload: { sessionId: "m1", applied: true } });
    expect(applied(marked)).toBe(true);
    expect(meetingsReducer(opened, { type: "contextCorrectionState", payload: { sessionId: "m2", applied: true } })).toBe(opened);
    expect(meetingsReducer(opened, { type: "contextCorrectionState", payload: { sessionId: "m1", applied: "yes" } })).toBe(opened);
    const announced = (paths: string[]) =>
      applied(meetingsReducer(marked, { type: "contextFilesUpdated", payload: { files: paths.map((path) => ({ path })) } }));
    // The meeting read again announces the same files: the mark stays.
    expect(announced(["/d/a.docx"])).toBe(true);
    expect(announced(["/d/b.pdf"])).toBe(false);
    expect(announced(["/d/a.docx", "/d/b.pdf"])).toBe(false);
    expect(announced([])).toBe(false);
  });
});

describe("a corrected meeting read again", () => {
  it("takes the rewritten transcript texts, notes and sources of the meeting shown only", () => {
    const line = (id: string, timestamp: number, speaker: string): TranscriptLine => ({ id, timestamp, speaker, text: `text ${id}` });
    const opened = run(
      { type: "openStarted", id: "m1" },
      { type: "openLoaded", id: "m1", meeting: loaded("m1", [line("1", 0, "Ada")], { contextFiles: ["/d/a.docx"] }) },
    );
    const fresh = loaded("m1", [line("1", 0, "Ada")], {
      contextFiles: ["/d/other.docx"],
      correctionNotes: [{ original: "text", corrected: "Text" }],
      summaryCitations: [{ bulletText: "Text 1", lineIds: ["1"], quotes: [] }],
      contextCorrectionApplied: true,
    });
    const refreshed = meetingsReducer(opened, { type: "correctionRefreshed", meeting: fresh });
    const meeting = refreshed.open.status === "open" ? refreshed.open.meeting : null;
    expect(meeting && shownLines(meeting).map((shown) => shown.text)).toEqual(["Text 1"]);
    expect(meeting?.summaryCitations).toEqual(fresh.summaryCitations);
    // The attached files and whether the correction used them follow their own events.
    expect(meeting?.contextCorrectionApplied).toBeUndefined();
    expect(meeting?.contextFiles).toEqual(["/d/a.docx"]);
    expect(meetingsReducer(opened, { type: "correctionRefreshed", meeting: loaded("m2", []) })).toBe(opened);
  });
});

describe("a vocabulary change read back", () => {
  it("takes the notes, sources, spellings and to-do descriptions of the meeting shown only", () => {
    const todo = (id: string, description: string) => ({ id, description, status: "pending", priority: "medium" });
    const opened = run(
      { type: "openStarted", id: "m1" },
      {
        type: "openLoaded",
        id: "m1",
        meeting: loaded("m1", [{ id: "1", timestamp: 0, speaker: "Ada", text: "jon agreed" }], {
          todos: [todo("t1", "Ask jon"), todo("t2", "Book a room")] as unknown as LoadedSession["todos"],
        }),
      },
    );
    const note = { id: "n1", sessionId: "m1", content: "- John agreed", isEdited: false, createdAt: "", updatedAt: "" };
    const citations = [{ bulletText: "John agreed", lineIds: ["1"], quotes: [] }];
    const refresh = {
      accountId: 7,
      sessionId: "m1",
      correctionNotes: [{ original: "jon", corrected: "John" }],
      notes: [note],
      citations,
      todoDescriptions: [{ id: "t1", description: "Ask John" }],
    };
    const refreshed = meetingsReducer(opened, { type: "vocabularyRefreshed", refresh });
    const meeting = refreshed.open.status === "open" ? refreshed.open.meeting : null;
    expect(meeting && shownLines(meeting).map((shown) => shown.text)).toEqual(["John agreed"]);
    expect(meeting?.notes).toEqual([note]);
    expect(meeting?.summaryCitations).toEqual(citations);
    expect(meeting?.todos?.map((item) => item.description)).toEqual(["Ask John", "Book a room"]);
    const reread = meetingsReducer(refreshed, {
      type: "transcriptReread",
      id: "m1",
      transcript: [{ id: "1", timestamp: 0, speaker: "Ada", text: "John agreed." }],
    });
    expect(reread.open.status === "open" && reread.open.meeting.transcript[0].text).toBe("John agreed.");
    expect(meetingsReducer(opened, { type: "vocabularyRefreshed", refresh: { ...refresh, sessionId: "m2" } })).toBe(opened);
  });
});

describe("rebuilt sources", () => {
  it("replace the sources of the meeting shown, and of no other", () => {
    const citations = [{ bulletText: "We agreed", lineIds: ["l1"], quotes: ["We agreed."], actionItem: true }];
    const opened = run(
      { type: "openStarted", id: "m1" },
      { type: "openLoaded", id: "m1", meeting: loaded("m1", [], { summaryCitations: [] }) },
    );
    const rebuilt = meetingsReducer(opened, { type: "citationsRebuilt", id: "m1", citations });
    expect(rebuilt.open.status === "open" && rebuilt.open.meeting.summaryCitations).toEqual(citations);
    expect(meetingsReducer(opened, { type: "citationsRebuilt", id: "m2", citations })).toBe(opened);
  });
});

describe("the speaker names' revision", () => {
  const names = (sessionId: string, revision: number) => ({
    sessionId,
    revision,
    transcript: [],
    summaryStale: false,
    notes: null,
    summaryPreview: null,
    citations: [],
  });
  it("follows every answer of the meeting shown, and of no other", () => {
    const shown = (...more: MeetingsAction[]) =>
      run({ type: "openStarted", id: "a" }, { type: "openLoaded", id: "a", meeting: loaded("a") }, ...more).speakerRevision;
    expect(shown()).toBeNull();
    expect(shown({ type: "speakerNamesApplied", view: names("a", 3) })).toEqual({ id: "a", revision: 3 });
    expect(shown({ type: "speakerNamesApplied", view: names("a", 3) }, { type: "speakerNamesApplied", view: names("b", 9) })).toEqual({ id: "a", revision: 3 });
    expect(shown({ type: "speakerNamesApplied", view: names("a", 3) }, { type: "summaryNoteSaved", answer: names("a", 4) })).toEqual({ id: "a", revision: 4 });
    expect(
      shown({ type: "summaryRegenerated", answer: { snapshot: names("a", 5), notes: [], citations: [] } }),
    ).toEqual({ id: "a", revision: 5 });
  });
});
