import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { resetErrors } from "../errors/errors";
import { ErrorSurface } from "../errors/ErrorSurface";
import { installFakeNative, settle } from "../testing/fakeNative";
import { mountEachTest } from "../testing/mount";
import { Chat } from "./Chat";

const view = mountEachTest(resetErrors);
const shownLines = () => Array.from(view.container.querySelectorAll(".chat-line")).map((line) => line.textContent);
const line = (seq: number, text: string, isFinal = true) => ({ sessionId: "m1", seq, text, isFinal });

describe("the chat window's live transcript", () => {
  afterEach(() => vi.useRealTimers());

  it("draws the lines of a second together on the whole second, and before any other event", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    vi.setSystemTime(2_000_000);
    // The window keeps its last line in view; the test's document does not scroll.
    Element.prototype.scrollIntoView ??= () => {};
    const native = installFakeNative("chatbot", {
      get_session_by_id: () => ({ success: true, data: { id: "m1", recordingStartedAt: new Date(2_000_000).toISOString() } }),
    });
    act(() => view.root.render(<Chat />));
    await settle();
    await native.emit("session:state_changed", { sessionId: "m1", state: "recording" });
    await settle();

    vi.setSystemTime(2_000_300);
    await native.emit("transcript:line", line(1, "hel", false));
    await native.emit("transcript:line", line(1, "hello"));
    await native.emit("transcript:line", line(2, "and more", false));
    expect(shownLines()).toEqual([]);
    act(() => vi.advanceTimersByTime(699));
    expect(shownLines()).toEqual([]);
    act(() => vi.advanceTimersByTime(1));
    expect(shownLines()).toEqual(["hello", "and more"]);
    // A final line is the meeting's transcript chunk; a partial one is none yet.
    const chunks = Array.from(view.container.querySelectorAll(".transcript-chunk"));
    expect(chunks.map((chunk) => [chunk.getAttribute("data-transcript-id"), chunk.querySelector(".transcript-text")?.textContent]))
      .toEqual([["m1:1", "hello"]]);

    // The finish's state comes after the last line: the line is drawn first, under the
    // finished meeting's heading.
    await native.emit("transcript:line", line(2, "and more words"));
    await native.emit("session:state_changed", { sessionId: "m1", state: "processing" });
    expect(shownLines()).toEqual(["hello", "and more words"]);
    expect(view.container.querySelector(".chat h1")?.textContent).toBe("Finishing the meeting");
  });
});

describe("a long live transcript", () => {
  afterEach(() => vi.useRealTimers());

  it("shows every line in order when a line far back or at a block's edge changes", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    vi.setSystemTime(3_000_000);
    Element.prototype.scrollIntoView ??= () => {};
    const native = installFakeNative("chatbot", {
      get_session_by_id: () => ({ success: true, data: { id: "m1", recordingStartedAt: new Date(3_000_000).toISOString() } }),
    });
    act(() => view.root.render(<Chat />));
    await settle();
    await native.emit("session:state_changed", { sessionId: "m1", state: "recording" });
    const second = async (...lines: ReturnType<typeof line>[]) => {
      for (const l of lines) await native.emit("transcript:line", l);
      act(() => vi.advanceTimersByTime(1_000));
    };
    const expected = Array.from({ length: 250 }, (_, i) => `line ${i + 1}`);
    await second(...expected.map((text, i) => line(i + 1, text)));
    expect(shownLines()).toEqual(expected);

    // A correction of a line in the first block, a partial that ends the third block and
    // becomes the first of the next, and a new line after it.
    expected[4] = "line 5, corrected";
    await second(line(5, expected[4]));
    expect(shownLines()).toEqual(expected);
    await second(...Array.from({ length: 49 }, (_, i) => line(251 + i, `line ${251 + i}`)), line(300, "par", false));
    await second(line(301, "partial replaced", false));
    expected.push(...Array.from({ length: 49 }, (_, i) => `line ${251 + i}`), "partial replaced");
    expect(shownLines()).toEqual(expected);
    await second(line(302, "after it"));
    expected[expected.length - 1] = "after it";
    expect(shownLines()).toEqual(expected);
  });
});

describe("a hidden chat window", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "visible" });
  });

  it("holds the lines without drawing them, and draws them with the last in view when it is shown", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    vi.setSystemTime(4_000_000);
    Element.prototype.scrollIntoView ??= () => {};
    const scrolls = vi.spyOn(Element.prototype, "scrollIntoView");
    const setVisibility = (state: "visible" | "hidden") => {
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
      act(() => {
        document.dispatchEvent(new Event("visibilitychange"));
      });
    };
    const native = installFakeNative("chatbot", {
      get_session_by_id: () => ({ success: true, data: { id: "m1", recordingStartedAt: new Date(4_000_000).toISOString() } }),
    });
    setVisibility("hidden");
    act(() => view.root.render(<Chat />));
    await settle();
    await native.emit("session:state_changed", { sessionId: "m1", state: "recording" });
    for (let k = 1; k <= 3; k++) {
      await native.emit("transcript:line", line(k, `line ${k}`, false));
      await native.emit("transcript:line", line(k, `line ${k}`));
      act(() => vi.advanceTimersByTime(1_000));
    }
    expect(shownLines()).toEqual([]);
    expect(scrolls).not.toHaveBeenCalled();

    setVisibility("visible");
    expect(shownLines()).toEqual(["line 1", "line 2", "line 3"]);
    expect(scrolls).toHaveBeenCalledTimes(1);
    await native.emit("transcript:line", line(4, "line 4"));
    act(() => vi.advanceTimersByTime(1_000));
    expect(scrolls).toHaveBeenCalledTimes(2);

    // Hidden again, the meeting's finish draws the lines held before it, in order.
    setVisibility("hidden");
    await native.emit("transcript:line", line(5, "line 5"));
    await native.emit("session:state_changed", { sessionId: "m1", state: "processing" });
    expect(shownLines()).toEqual(["line 1", "line 2", "line 3", "line 4", "line 5"]);
  });
});

describe("the summary being written", () => {
  afterEach(() => vi.useRealTimers());

  const preview = (attemptId: string, state: string, content: string) => ({
    speakerRevision: 0,
    speakerNamesStale: false,
    sessionId: "m1",
    attemptId,
    startedAtMs: 1,
    recordingStoppedAtMs: 1,
    state,
    content,
  });
  const displayed = (native: { calls: Array<[string, unknown]> }) =>
    native.calls.filter(([command]) => command === "summary_preview_displayed").map(([, args]) => args);

  it("shows the preview's text as text under its state, and records its first display once per attempt", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    vi.setSystemTime(5_000_000);
    Element.prototype.scrollIntoView ??= () => {};
    const native = installFakeNative("chatbot", {
      get_session_by_id: () => ({ success: true, data: { id: "m1", recordingStartedAt: new Date(5_000_000).toISOString() } }),
      summary_preview_displayed: () => null,
    });
    act(() => view.root.render(<Chat />));
    await settle();
    await native.emit("session:state_changed", { sessionId: "m1", state: "recording" });
    await native.emit("transcript:line", line(1, "hello"));
    await native.emit("session:state_changed", { sessionId: "m1", state: "processing" });

    // Nothing of the summary yet: only its state, and no display recorded.
    await native.emit("summary:preview", preview("a1", "generating", ""));
    expect(view.container.querySelector(".summary-preview")?.textContent).toBe("Writing the summary");
    expect(view.container.querySelector('[data-testid="summary-preview-content"]')).toBeNull();
    expect(displayed(native)).toEqual([]);

    vi.setSystemTime(5_000_750);
    await native.emit("summary:preview", preview("a1", "generating", "## Summary\n- <b>Ann</b> sends **the draft**"));
    const content = view.container.querySelector('[data-testid="summary-preview-content"]')!;
    expect(Array.from(content.children).map((block) => [block.tagName, block.textContent])).toEqual([
      ["H2", "Summary"],
      ["P", "<b>Ann</b> sends the draft"],
    ]);
    expect(content.querySelector("b")).toBeNull();
    expect(displayed(native)).toEqual([{ sessionId: "m1", attemptId: "a1", displayedAtMs: 5_000_750 }]);

    // More of the same attempt, then its end: still once. A new attempt is recorded when done.
    await native.emit("summary:preview", preview("a1", "generating", "## Summary\n- Ann sends the draft\n- Sam reads it"));
    await native.emit("summary:preview", preview("a1", "complete", ""));
    expect(view.container.querySelector(".summary-preview")?.textContent).toBe("Summary saved");
    vi.setSystemTime(5_002_000);
    await native.emit("summary:preview", preview("a2", "complete", ""));
    expect(displayed(native)).toEqual([
      { sessionId: "m1", attemptId: "a1", displayedAtMs: 5_000_750 },
      { sessionId: "m1", attemptId: "a2", displayedAtMs: 5_002_000 },
    ]);
  });
});

describe("the summary a finish saved", () => {
  const note = (sessionId: string, content: string) => ({
    id: `note-${sessionId}`,
    sessionId,
    content,
    isEdited: false,
    createdAt: "2026-01-01T00:00:00Z",
    updatedAt: "2026-01-01T00:00:00Z",
  });
  const saved = () => view.container.querySelector('.aui-assistant-message-content .quorvil-markdown');

  it("takes the done preview's place as the assistant's Markdown, only for the meeting finished here", async () => {
    Element.prototype.scrollIntoView ??= () => {};
    const native = installFakeNative("chatbot", {
      get_session_by_id: () => ({ success: true, data: { id: "m1" } }),
      summary_preview_displayed: () => null,
    });
    act(() => view.root.render(<Chat />));
    await settle();
    await native.emit("session:state_changed", { sessionId: "m1", state: "recording" });
    await native.emit("transcript:line", line(1, "hello"));
    await native.emit("session:state_changed", { sessionId: "m1", state: "processing" });
    await native.emit("summary:preview", { sessionId: "m1", attemptId: "a1", state: "generating", content: "" });

    // Another meeting's summary (a correction in another window) is not this one's.
    await native.emit("notes:produced", { sessionId: "m2", notes: [note("m2", "## Other\n- not ours")], citations: [] });
    // The finish saves the summary, then its preview is done.
    await native.emit("notes:produced", {
      sessionId: "m1",
      notes: [note("m1", "## Project Atlas\n- <b>Ann</b> sends **the recap**")],
      citations: [],
    });
    expect(saved()).toBeNull();
    await native.emit("summary:preview", { sessionId: "m1", attemptId: "a1", state: "complete", content: "" });
    expect(view.container.querySelector(".summary-preview")?.textContent).toBe("Summary saved");
    expect(Array.from(saved()!.children).map((block) => [block.tagName, block.textContent])).toEqual([
      ["H2", "Project Atlas"],
      ["P", "<b>Ann</b> sends the recap"],
    ]);
    expect(saved()!.querySelector("b")).toBeNull();

    // A payload that is not one leaves the summary shown; the next recording's lines take it away.
    await native.emit("notes:produced", { sessionId: "m1", notes: [{ content: 3 }] });
    expect(saved()?.textContent).toContain("Project Atlas");
    await native.emit("session:state_changed", { sessionId: "m3", state: "recording" });
    await native.emit("transcript:line", { sessionId: "m3", seq: 1, text: "next", isFinal: true });
    await settle();
    expect(saved()).toBeNull();
  });
});

describe("the chat window's finish progress", () => {
  it("shows each retry and each failed attempt of the summary, with its error, beside the preview's state", async () => {
    Element.prototype.scrollIntoView ??= () => {};
    const native = installFakeNative("chatbot", {
      get_session_by_id: () => ({ success: true, data: { id: "m1" } }),
      summary_preview_displayed: () => null,
    });
    act(() => view.root.render(<Chat />));
    await settle();
    await native.emit("session:state_changed", { sessionId: "m1", state: "recording" });
    await native.emit("transcript:line", line(1, "hello"));
    await native.emit("session:state_changed", { sessionId: "m1", state: "processing" });
    await native.emit("summary:preview", { sessionId: "m1", attemptId: "a1", state: "generating", content: "" });
    const shown = () => [
      view.container.querySelector(".finish-progress")?.textContent,
      view.container.querySelector(".summary-preview")?.textContent,
    ];
    const steps = [
      "extracting tasks from transcript",
      "The model service failed: relay upstream failed once. Trying again (retry 1)",
      "The model service failed: relay upstream failed twice. Trying again (retry 2)",
      "Summary attempt 1 of 3 failed: Unified extraction timed out. Trying again (attempt 2 of 3)",
    ];
    for (const message of steps) {
      await native.emit("pipeline:progress", { stage: "task_extraction", percent: 30, message });
      expect(shown()).toEqual([` ${message}`, "Writing the summary"]);
    }
  });
});

describe("the chat window's close control", () => {
  it("hides the chat window, pinned or not, and shows why when it cannot", async () => {
    Element.prototype.scrollIntoView ??= () => {};
    let refuse = false;
    const native = installFakeNative("chatbot", {
      force_hide_chatbot: () => {
        if (refuse) throw "the desktop shell is gone";
        return null;
      },
    });
    act(() => view.root.render(<Chat />));
    await settle();
    const close = view.container.querySelector<HTMLButtonElement>(".chat-close")!;
    expect(close.getAttribute("aria-label")).toBe("Close");
    act(() => close.click());
    await settle();
    expect(native.calls.filter(([command]) => command === "force_hide_chatbot")).toHaveLength(1);
    expect(view.container.querySelector(".chat-window-bar .error")).toBeNull();

    refuse = true;
    act(() => close.click());
    await settle();
    expect(view.container.querySelector(".chat-window-bar .error")?.textContent).toBe("the desktop shell is gone");
  });
});

describe("the chat window's zoom control", () => {
  it("follows the native zoom state and shows a refused zoom in the error dialog", async () => {
    Element.prototype.scrollIntoView ??= () => {};
    let refusal: string | null = null;
    const native = installFakeNative("chatbot", {
      get_chatbot_maximized: () => false,
      desktop_hover_ready: () => null,
      toggle_chatbot_maximize: () => {
        if (refusal) throw refusal;
        return null;
      },
    });
    act(() =>
      view.root.render(
        <>
          <Chat />
          <ErrorSurface language="en" />
        </>,
      ),
    );
    await settle();
    const zoom = () => view.container.querySelector<HTMLButtonElement>(".chat-zoom")!;
    expect(zoom().getAttribute("aria-label")).toBe("Zoom to the screen");
    expect(zoom().getAttribute("aria-pressed")).toBe("false");
    act(() => zoom().click());
    await settle();
    expect(native.calls.filter(([command]) => command === "toggle_chatbot_maximize")).toHaveLength(1);
    // The control changes with the event, not with the answer.
    expect(zoom().getAttribute("aria-pressed")).toBe("false");
    await native.emit("chatbot-maximized-changed", true);
    await settle();
    expect(zoom().getAttribute("aria-pressed")).toBe("true");
    expect(zoom().getAttribute("aria-label")).toBe("Back to the usual size");

    refusal = "Chat zoom is no longer available.";
    act(() => zoom().click());
    await settle();
    expect(view.container.querySelector("[data-testid='error-dialog'] .error-text")?.textContent).toBe(
      "Chat zoom is no longer available.",
    );
    expect(zoom().disabled).toBe(false);
  });
});

describe("hover over the chat", () => {
  it("asks for the hover state once loaded, previews the chat on entering, hides the preview on leaving", async () => {
    Element.prototype.scrollIntoView ??= () => {};
    let refusal: string | null = null;
    const native = installFakeNative("chatbot", {
      get_chatbot_maximized: () => false,
      desktop_hover_ready: () => null,
      show_chatbot: () => {
        if (refusal) throw refusal;
        return null;
      },
      hide_chatbot: () => null,
    });
    act(() =>
      view.root.render(
        <>
          <Chat />
          <ErrorSurface language="en" />
        </>,
      ),
    );
    await settle();
    const asked = () =>
      native.calls.filter(([command]) => ["desktop_hover_ready", "show_chatbot", "hide_chatbot"].includes(command));
    expect(asked()).toEqual([["desktop_hover_ready", {}]]);
    await native.emit("desktop-hover", { entered: true });
    await native.emit("desktop-hover", { entered: false });
    await settle();
    expect(asked().slice(1)).toEqual([
      ["show_chatbot", { mode: "preview" }],
      ["hide_chatbot", {}],
    ]);
    expect(view.container.querySelector("[data-testid='error-dialog']")).toBeNull();

    refusal = "Chat window is unavailable.";
    await native.emit("desktop-hover", { entered: true });
    await settle();
    expect(view.container.querySelector("[data-testid='error-dialog'] .error-text")?.textContent).toBe(
      "Chat window is unavailable.",
    );
  });
});
