import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountEachTest } from "../../testing/mount";
import { resetErrors, subscribeErrors } from "../../errors/errors";
import type { NativeBridge } from "../../ipc/bridge";
import { CAPTURE_INTERRUPTED_WITHOUT_AUDIO, SUMMARY_CHANGED, summaryOfNotes } from "./meetingsApi";
import { MeetingsView } from "./MeetingsView";

// A native side with two meetings (and one without content); opening "b" sends the
// interrupted-capture event before its answer, as the native side does.
function fakeNative(current: unknown = { success: false, error: "No active session" }) {
  const handlers = new Map<string, (payload: unknown) => void>();
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const calls: Array<[string, unknown]> = [];
  const bridge: NativeBridge = {
    metadata: { windowLabel: "chatbot", webviewLabel: "chatbot" },
    // Every listener of an event hears it, as on the native side.
    listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
      const heard = listeners.get(event) ?? new Set();
      listeners.set(event, heard.add(handler));
      handlers.set(event, (payload) => [...heard].forEach((listener) => listener(payload)));
      return () => heard.delete(handler);
    }),
    invoke: vi.fn(async (command: string, args?: unknown) => {
      calls.push([command, args]);
      const id = (args as { sessionId?: string } | undefined)?.sessionId;
      switch (command) {
        case "list_sessions":
          return {
            success: true,
            data: [
              { id: "b", title: "Planning", createdAt: "2026-03-02T09:30:00+00:00", isMeeting: true },
              { id: "empty", title: "Nothing", createdAt: "2026-03-02T09:00:00+00:00", isMeeting: false },
              { id: "a", title: "Review", createdAt: "2026-03-01T14:05:00+00:00", isMeeting: true },
            ],
          };
        case "get_session":
          return current;
        case "get_session_by_id":
          return { success: true, data: { id, name: id, state: id === "b" ? "error" : id === "new" ? "idle" : "ready" } };
        case "load_session":
          if (id === "b") handlers.get("error")?.({ code: "AUDIO_CAPTURE_INTERRUPTED", message: "Interrupted text" });
          return {
            success: true,
            data: {
              id,
              name: id === "b" ? "Planning" : "Review",
              state: id === "b" ? "error" : "ready",
              transcript: [
                { id: "l1", timestamp: 1_000, speaker: "Ada", text: "Hello there" },
                { id: "l2", timestamp: 64_000, text: "Hi" },
              ],
              contextFiles: [],
              ...(id === "a"
                ? {
                    notes: [
                      {
                        id: "note-a",
                        sessionId: "a",
                        content: "## Participants\nA\\. Lee, John\n\n## Decisions\n- A\\. Lee agreed on **R&amp;D**.\n",
                        isEdited: false,
                        createdAt: "t",
                        updatedAt: "t",
                      },
                    ],
                    summaryCitations: [
                      { bulletText: "A. Lee agreed", lineIds: ["l1"], quotes: [] },
                      { bulletText: "John writes it", lineIds: ["l2"], quotes: [], actionItem: true },
                    ],
                  }
                : {}),
            },
          };
        default:
          throw `Command ${command} not found`;
      }
    }),
  };
  return { bridge, calls, handlers };
}

const view = mountEachTest();

async function settle() {
  for (let i = 0; i < 5; i++) await act(async () => {});
}

const text = (selector: string) => Array.from(view.container.querySelectorAll(selector)).map((e) => e.textContent);

describe("MeetingsView", () => {
  it("lists the meetings with content and opens one with its transcript and the interrupted-capture text", async () => {
    const native = fakeNative();
    window.__QUORVIL_IPC__ = native.bridge;
    act(() => view.root.render(<MeetingsView />));
    await settle();

    expect(text(".meetings-title")).toEqual(["Planning", "Review"]);
    expect(text(".meetings-meta time")).toEqual(["2026-03-02 09:30", "2026-03-01 14:05"]);
    expect(text(".meetings-state")).toEqual(["Error", "Ready"]);
    expect(native.calls.filter(([c]) => c === "get_session_by_id").map(([, a]) => a)).toEqual([
      { sessionId: "b" },
      { sessionId: "a" },
    ]);

    await act(async () => (view.container.querySelector('[data-meeting-id="b"]') as HTMLButtonElement).click());
    await settle();
    // The opened meeting's composer warms the agent up for it; its screenshots are read too.
    const opened = native.calls.filter(([c]) => !c.startsWith("get_visual_"));
    expect(opened.slice(-2)).toEqual([
      ["load_session", { sessionId: "b" }],
      ["warmup_opencode", { sessionId: "b" }],
    ]);
    expect(native.calls.filter(([c]) => c.startsWith("get_visual_"))).toEqual([
      ["get_visual_references", { sessionId: "b" }],
      ["get_visual_test_report", { sessionId: "b" }],
    ]);
    expect(text("h1")).toEqual(["Planning"]);
    expect(text(".meetings-notice")).toEqual(["Interrupted text"]);
    expect(text(".meetings-speaker")).toEqual(["Ada", "Unknown speaker"]);
    expect(text(".meetings-time")).toEqual(["0:01", "1:04"]);
    expect(text(".meetings-text")).toEqual(["Hello there", "Hi"]);
    expect(view.container.querySelector(".meetings-summary")).toBeNull();
    expect(view.container.querySelector(".meetings-todo")).toBeNull();

    // Back to the list, then another meeting: no notice of the first one.
    await act(async () => (view.container.querySelector(".meetings-back") as HTMLButtonElement).click());
    await act(async () => (view.container.querySelector('[data-meeting-id="a"]') as HTMLButtonElement).click());
    await settle();
    expect(text("h1")).toEqual(["Review"]);
    expect(view.container.querySelector(".meetings-notice")).toBeNull();
    // Its summary note shows with the names as rendered, then the sources of its statements.
    expect(text(".meetings-summary h2")).toEqual(["Participants", "Decisions", "Sources"]);
    expect(text(".meetings-note p")).toEqual(["A. Lee, John", "A. Lee agreed on R&D."]);
    expect(text(".meetings-citation")).toEqual(["A. Lee agreed", "John writes it"]);
    expect(view.container.querySelector(".meetings-citation.action")?.textContent).toBe("John writes it");
  });

  it("shows the history over the open meeting, which stays loaded beneath it until a row opens another", async () => {
    const native = fakeNative();
    window.__QUORVIL_IPC__ = native.bridge;
    act(() => view.root.render(<MeetingsView />));
    await settle();
    await act(async () => (view.container.querySelector('[data-meeting-id="a"]') as HTMLButtonElement).click());
    await settle();
    const meeting = view.container.querySelector(".meetings-opened");
    const loads = () => native.calls.filter(([c]) => c === "load_session").length;
    const backdrop = () => view.container.querySelector('[data-testid="session-history-backdrop"]') as HTMLElement | null;
    const showHistory = async () => {
      await act(async () => (view.container.querySelector('[data-testid="header-history-button"]') as HTMLButtonElement).click());
      expect(text('[data-testid="session-history-backdrop"] .meetings-title')).toEqual(["Planning", "Review"]);
    };
    const hides: Array<[string, () => void]> = [
      ["Escape", () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }))],
      ["the backdrop", () => backdrop()!.click()],
      ["the close button", () => (view.container.querySelector('[data-testid="session-history-close"]') as HTMLButtonElement).click()],
    ];
    for (const [way, hide] of hides) {
      await showHistory();
      // A click inside the panel is no click on the backdrop.
      await act(async () => (view.container.querySelector(".meetings-history h2") as HTMLElement).click());
      expect(backdrop(), way).not.toBeNull();
      await act(async () => hide());
      expect(backdrop(), way).toBeNull();
      expect(view.container.querySelector(".meetings-opened"), way).toBe(meeting);
    }
    expect(loads()).toBe(1);

    await showHistory();
    await act(async () => (view.container.querySelector('.meetings-row[data-meeting-id="b"]') as HTMLButtonElement).click());
    await settle();
    expect(backdrop()).toBeNull();
    expect(text("h1")).toEqual(["Planning"]);
    expect(native.calls.filter(([c]) => c === "load_session").at(-1)).toEqual(["load_session", { sessionId: "b" }]);
  });

  // "New Session" in the widget's menu makes a new, empty meeting current while a meeting is
  // shown: the page goes back to the meetings page, whose composer starts it. Other state
  // changes leave the meeting shown.
  it.each([
    { case: "a new meeting made current", event: { sessionId: "new", state: "idle" }, current: { id: "new", state: "idle" }, left: true },
    { case: "the meeting shown loaded again", event: { sessionId: "a", state: "idle" }, current: { id: "a", state: "ready" }, left: false },
    { case: "another meeting finished", event: { sessionId: "b", state: "ready" }, current: { id: "b", state: "ready" }, left: false },
    { case: "a discarded recording", event: { sessionId: "gone", state: "idle" }, current: null, left: false },
  ])("leaves the meeting shown for the meetings page only for $case", async ({ event, current, left }) => {
    const native = fakeNative(current ? { success: true, data: current } : { success: false, error: "No active session" });
    window.__QUORVIL_IPC__ = native.bridge;
    act(() => view.root.render(<MeetingsView />));
    await settle();
    await act(async () => (view.container.querySelector('[data-meeting-id="a"]') as HTMLButtonElement).click());
    await settle();
    expect(text("h1")).toEqual(["Review"]);
    await act(async () => native.handlers.get("session:state_changed")?.(event));
    await settle();
    expect(view.container.querySelector(".meetings-opened") === null).toBe(left);
    expect(text(".meetings-composer h2")).toEqual(left ? ["Ask the assistant"] : []);
    expect(text(".meetings-list .meetings-title")).toEqual(left ? ["Planning", "Review"] : []);
  });

  it("puts the failure of a meeting that cannot be opened in the error dialog, over the list", async () => {
    const native = fakeNative();
    const refusal = "Storage error: Invalid path: Too many historical speaker attempts";
    native.bridge.invoke = vi.fn(async (command: string) =>
      command === "list_sessions"
        ? { success: true, data: [{ id: "x", title: "X", createdAt: "", isMeeting: true }] }
        : { success: false, error: refusal },
    );
    window.__QUORVIL_IPC__ = native.bridge;
    const dialog: string[][] = [];
    const stop = subscribeErrors((errors) => dialog.push(errors.map((error) => error.message)));
    act(() => view.root.render(<MeetingsView />));
    await settle();
    expect(text(".meetings-state")).toEqual(["…"]);
    await act(async () => (view.container.querySelector('[data-meeting-id="x"]') as HTMLButtonElement).click());
    await settle();
    stop();
    resetErrors();
    expect(dialog.at(-1)).toEqual([`Failed to load session: ${refusal}`]);
    expect(text(".error")).toEqual([]);
    expect(view.container.querySelector('[data-meeting-id="x"]')).not.toBeNull();
  });

  it("says so when the list cannot be read", async () => {
    act(() => view.root.render(<MeetingsView />));
    await settle();
    expect(text(".error")).toEqual(["The native bridge is not available in this page"]);
  });

  it("shows a failed whole-meeting transcription and retries it with its progress", async () => {
    const native = fakeNative();
    const plain = native.bridge.invoke;
    let finishing = true;
    let answerRetry: (answer: unknown) => void = () => {};
    native.bridge.invoke = vi.fn(async (command: string, args?: unknown) => {
      const id = (args as { sessionId?: string } | undefined)?.sessionId;
      if (command === "get_session_by_id" && id === "a" && finishing) {
        native.calls.push([command, args]);
        return { success: true, data: { id, name: "Review", state: "processing" } };
      }
      if (command === "retry_batch_transcription") {
        native.calls.push([command, args]);
        return new Promise((resolve) => (answerRetry = resolve));
      }
      if (command === "pipeline_process_session") {
        native.calls.push([command, args]);
        return { success: true, data: { sessionId: id, stage: "ready", tasksFound: 0, tasksExecuted: 0, success: true } };
      }
      return plain(command, args);
    });
    window.__QUORVIL_IPC__ = native.bridge;
    act(() => view.root.render(<MeetingsView />));
    await settle();

    // The finish of "a" fails its whole-meeting transcription; the event names no meeting.
    await act(async () => native.handlers.get("session:state_changed")?.({ sessionId: "a" }));
    await settle();
    finishing = false;
    const failedText =
      "Whole-meeting transcription failed; the live transcript was kept. Retry transcription from the meeting.";
    await act(async () => native.handlers.get("error")?.({ code: "BATCH_TRANSCRIPTION_FAILED", message: failedText }));
    await act(async () => (view.container.querySelector('[data-meeting-id="a"]') as HTMLButtonElement).click());
    await settle();
    expect(text('[data-testid="batch-transcription-failure"] p')).toEqual([failedText]);
    const button = () => view.container.querySelector('[data-testid="retry-transcription-button"]') as HTMLButtonElement;
    expect(button().textContent).toBe("Retry transcription");

    // The retry runs with its progress, and fails with its own text.
    await act(async () => button().click());
    expect(native.calls.at(-1)).toEqual(["retry_batch_transcription", { sessionId: "a" }]);
    expect(button().disabled).toBe(true);
    expect(text('[data-testid="retry-transcription-progress"]')).toEqual(["Transcribing the meeting again…"]);
    await act(async () => native.handlers.get("pipeline:progress")?.({ stage: "batch_transcription", percent: 10 }));
    expect(text('[data-testid="retry-transcription-progress"]')).toEqual(["Transcribing the meeting again… 10%"]);
    const retryFailed = "Batch transcription failed: ASR transport error: HTTP 500: asr-provider down";
    await act(async () => answerRetry({ success: false, error: retryFailed }));
    await settle();
    expect(text('[data-testid="batch-transcription-failure"] p')).toEqual([retryFailed]);
    expect(button().disabled).toBe(false);

    // A retry that succeeds shows the new transcript and no failure.
    await act(async () => button().click());
    await act(async () => answerRetry({ success: true, data: 2 }));
    await settle();
    // The new transcript gets its summary made again, as after a finish, and is read again.
    expect(native.calls.slice(-3)).toEqual([
      ["load_session", { sessionId: "a" }],
      ["pipeline_process_session", { params: { sessionId: "a" } }],
      ["load_session", { sessionId: "a" }],
    ]);
    expect(view.container.querySelector('[data-testid="batch-transcription-failure"]')).toBeNull();
    expect(text(".meetings-text")).toEqual(["Hello there", "Hi"]);
  });

  it("lists a killed recording as interrupted and makes the missing summary of its page", async () => {
    const native = fakeNative();
    const plain = native.bridge.invoke;
    let answerSummary: (answer: unknown) => void = () => {};
    let summarised = false;
    native.bridge.invoke = vi.fn(async (command: string, args?: unknown) => {
      if (command === "list_sessions") {
        const listed = (await plain(command, args)) as { data: Array<{ id: string }> };
        return { success: true, data: listed.data.map((entry) => (entry.id === "b" ? { ...entry, interrupted: true } : entry)) };
      }
      if (command === "pipeline_process_session") {
        native.calls.push([command, args]);
        return new Promise((resolve) => (answerSummary = resolve));
      }
      const answer = await plain(command, args);
      if (command !== "load_session" || !summarised) return answer;
      const loaded = answer as { data: object };
      const note = { id: "n", sessionId: "b", content: "## Decisions\n- Ship it.\n", isEdited: false, createdAt: "t", updatedAt: "t" };
      return { success: true, data: { ...loaded.data, notes: [note] } };
    });
    window.__QUORVIL_IPC__ = native.bridge;
    act(() => view.root.render(<MeetingsView language="de" />));
    await settle();
    expect(text(".meetings-state")).toEqual(["Unterbrochen", "Fertig"]);
    expect(text("h1")).toEqual(["Besprechungen"]);
    expect(view.container.querySelector(".state-interrupted")).not.toBeNull();

    await act(async () => (view.container.querySelector('[data-meeting-id="b"]') as HTMLButtonElement).click());
    await settle();
    // Its saved audio can be transcribed again, and its summary made.
    expect(text('[data-testid="retry-transcription-button"]')).toEqual(["Transkription wiederholen"]);
    expect(text(".meetings-transcript-heading")).toEqual(["Transkript"]);
    expect(text(".meetings-folder-button, .meetings-export-button")).toEqual(["Ordner öffnen", "Nach Word exportieren"]);
    const make = () => view.container.querySelector('[data-testid="make-summary-button"]') as HTMLButtonElement;
    expect(make().textContent).toBe("Zusammenfassung erstellen");
    await act(async () => make().click());
    expect(native.calls.at(-1)).toEqual(["pipeline_process_session", { params: { sessionId: "b" } }]);
    expect(make().disabled).toBe(true);
    expect(text('[data-testid="make-summary-progress"]')).toEqual([" Zusammenfassung wird geschrieben…"]);

    // A failure shows its own text and offers it again; a success shows the summary.
    const failed = "Summary generation failed: agent server not reachable";
    await act(async () => answerSummary({ success: false, error: failed }));
    await settle();
    expect(text('[data-testid="make-summary-error"] p')).toEqual([
      "Die Zusammenfassung konnte nicht erstellt werden.",
      failed,
    ]);
    expect(make().disabled).toBe(false);
    // The model's unreadable to-dos: the plain sentence above the exact text.
    const unreadable = "Task extraction failed: Parsing failed: JSON parse error: could not extract task array";
    await act(async () => make().click());
    await act(async () => answerSummary({ success: false, error: unreadable }));
    await settle();
    expect(text('[data-testid="make-summary-error"] .error-text')).toEqual([unreadable]);
    expect(text('[data-testid="make-summary-error"] .error-advice')).toEqual([
      "Die Antwort des Modells konnte nicht gelesen werden, daher wurde nichts daraus erstellt. Versuchen Sie es " +
        "erneut; schlägt es weiter fehl, antwortet der Modelldienst in einer Form, die Quorvil nicht kennt. ",
    ]);
    summarised = true;
    await act(async () => make().click());
    const made = native.calls.length;
    await act(async () => answerSummary({ success: true, data: { sessionId: "b", stage: "ready", tasksFound: 0, tasksExecuted: 0, success: true } }));
    await settle();
    expect(native.calls.slice(made)).toContainEqual(["load_session", { sessionId: "b" }]);
    expect(text(".meetings-note p")).toEqual(["Ship it."]);
    expect(view.container.querySelector('[data-testid="make-summary"]')).toBeNull();
  });

  it("offers no summary for a recording meeting, an empty transcript or a recording without audio to retry", async () => {
    const native = fakeNative();
    const plain = native.bridge.invoke;
    let loaded: { state: string; transcript: unknown[] } = { state: "recording", transcript: [{ id: "l", timestamp: 0, text: "hi" }] };
    native.bridge.invoke = vi.fn(async (command: string, args?: unknown) => {
      const answer = await plain(command, args);
      if (command !== "load_session") return answer;
      return { success: true, data: { ...(answer as { data: object }).data, ...loaded } };
    });
    window.__QUORVIL_IPC__ = native.bridge;
    act(() => view.root.render(<MeetingsView />));
    await settle();
    const openB = async () => {
      await act(async () => (view.container.querySelector(".meetings-back") as HTMLButtonElement | null)?.click());
      await act(async () => (view.container.querySelector('.meetings-row[data-meeting-id="b"]') as HTMLButtonElement).click());
      await settle();
    };
    await openB();
    expect(view.container.querySelector('[data-testid="make-summary"]')).toBeNull();
    loaded = { state: "ready", transcript: [{ id: "l", timestamp: 0, text: "  " }] };
    await openB();
    expect(view.container.querySelector('[data-testid="make-summary"]')).toBeNull();
    loaded = { state: "error", transcript: [{ id: "l", timestamp: 0, text: "hi" }] };
    await openB();
    expect(text('[data-testid="make-summary-button"]')).toEqual(["Make summary"]);
    // The interrupted text of a mode that kept no audio offers no retry.
    await act(async () =>
      native.handlers.get("error")?.({ code: "AUDIO_CAPTURE_INTERRUPTED", message: CAPTURE_INTERRUPTED_WITHOUT_AUDIO }),
    );
    expect(view.container.querySelector('[data-testid="retry-transcription-button"]')).toBeNull();
  });

  it("renames, edits a note, opens a source's passage, follows the transcript and the context files", async () => {
    const native = fakeNative();
    const plain = native.bridge.invoke;
    const answers: Record<string, unknown> = {
      rename_session: { success: true, data: null },
      get_server_base_url: "https://product.example",
      auth_status: { authenticated: true, userId: 7 },
      // The stored view: the notes and sources as saved, which the summary is redrawn from.
      update_summary_note: {
        sessionId: "a",
        notes: [{ id: "n1", sessionId: "a", content: "## Plan\n- Ship **Friday**", isEdited: true, createdAt: "t", updatedAt: "u" }],
        citations: [
          { bulletText: "Greeting, saved", lineIds: ["l1"], quotes: [], passages: [{ lineId: "l1", startUtf16: 3, endUtf16: 8, quote: "lo th" }] },
        ],
      },
      open_session_folder: { success: false, error: "Failed to open folder: xdg-open exited with code 3" },
      remove_context_file: { success: true, data: [] },
      notify_file_drop: { success: true, data: null },
      add_context_files: { success: true, data: ["/home/ada/plan.md"] },
      delete_session: { success: true, data: null },
    };
    native.bridge.invoke = vi.fn(async (command: string, args?: unknown) => {
      if (command in answers) {
        native.calls.push([command, args]);
        return answers[command];
      }
      const answer = (await plain(command, args)) as { data?: Record<string, unknown> };
      if (command === "load_session" && answer.data) {
        // The model's text may hold HTML; it is shown as text.
        answer.data.notes = [
          { id: "n1", sessionId: "a", content: "Plan <img src=x onerror=alert(1)>", isEdited: false, createdAt: "t", updatedAt: "t" },
        ];
        answer.data.contextFiles = ["/home/ada/old.txt"];
        answer.data.summaryCitations = [
          { bulletText: "Greeting", lineIds: ["l1"], quotes: [], passages: [{ lineId: "l1", startUtf16: 3, endUtf16: 8, quote: "lo th" }] },
        ];
      }
      return answer;
    });
    window.__QUORVIL_IPC__ = native.bridge;
    act(() => view.root.render(<MeetingsView />));
    await settle();
    await act(async () => (view.container.querySelector('[data-meeting-id="a"]') as HTMLButtonElement).click());
    await settle();
    const click = async (selector: string) =>
      act(async () => (view.container.querySelector(selector) as HTMLButtonElement).click());
    const type = async (selector: string, value: string) =>
      act(async () => {
        const field = view.container.querySelector(selector) as HTMLInputElement | HTMLTextAreaElement;
        const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), "value")!.set!;
        setter.call(field, value);
        field.dispatchEvent(new Event("input", { bubbles: true }));
      });

    expect(text(".meetings-note p")).toEqual(["Plan <img src=x onerror=alert(1)>"]);
    expect(view.container.querySelector(".meetings-note img")).toBeNull();

    // Rename in place; the title follows the native side's announcement.
    await click(".meetings-rename-button");
    await type(".meetings-rename-input", "Budget review");
    await act(async () => (view.container.querySelector(".meetings-rename") as HTMLFormElement).requestSubmit());
    expect(native.calls.at(-1)).toEqual(["rename_session", { sessionId: "a", newTitle: "Budget review" }]);
    await act(async () =>
      native.handlers.get("session:metadata_updated")?.({ sessionId: "a", title: "Budget review", source: "user" }),
    );
    expect(text("h1")).toEqual(["Budget review"]);

    // A note edited as Markdown.
    await click(".meetings-note-edit");
    expect((view.container.querySelector(".meetings-note-editor") as HTMLTextAreaElement).value).toBe(
      "Plan <img src=x onerror=alert(1)>",
    );
    await type(".meetings-note-editor", "## Plan\n- Ship **Friday**");
    await click(".meetings-note-save");
    await settle();
    expect(native.calls.at(-1)).toEqual([
      "update_summary_note",
      {
        request: {
          sessionId: "a",
          expectedUserId: 7,
          noteId: "n1",
          expectedSummary: "Plan <img src=x onerror=alert(1)>",
          expectedContent: "Plan <img src=x onerror=alert(1)>",
          content: "## Plan\n- Ship **Friday**",
        },
      },
    ]);
    expect(text(".meetings-note h2")).toEqual(["Plan"]);
    expect(text(".meetings-note p")).toEqual(["Ship Friday"]);
    expect(text(".meetings-citation-open")).toEqual(["Greeting, saved"]);

    // A source opens its passage: offsets are string indices.
    await click(".meetings-citation-open");
    expect(text(".meetings-line.cited .meetings-passage")).toEqual(["lo th"]);
    expect(text(".meetings-line.cited .meetings-text")).toEqual(["Hello there"]);

    // The transcript follows the native side's replacement.
    await act(async () =>
      native.handlers.get("transcript:replace")?.({ sessionId: "a", lines: [{ id: "x1", timestamp: 0, text: "Replaced" }] }),
    );
    expect(text(".meetings-text")).toEqual(["Replaced"]);
    await act(async () => native.handlers.get("transcript:replace")?.({ sessionId: "b", lines: [] }));
    expect(text(".meetings-text")).toEqual(["Replaced"]);

    // Context files: removed, and a drop on the window attached through the native side.
    expect(text(".meetings-context-name")).toEqual(["old.txt"]);
    await click(".meetings-context-remove");
    expect(native.calls.at(-1)).toEqual(["remove_context_file", { path: "/home/ada/old.txt" }]);
    await act(async () => native.handlers.get("context_files:updated")?.({ files: [] }));
    expect(text(".meetings-context-name")).toEqual([]);
    await act(async () =>
      native.handlers.get("quorvil://file-drop")?.({ paths: ["/home/ada/plan.md"], position: { x: 24, y: 650 } }),
    );
    expect(native.calls.at(-1)).toEqual(["notify_file_drop", { paths: ["/home/ada/plan.md"] }]);
    await act(async () => native.handlers.get("pending_files:dropped")?.(["/home/ada/plan.md"]));
    expect(native.calls.at(-1)).toEqual(["add_context_files", { paths: ["/home/ada/plan.md"] }]);
    // It waits in the composer's tray as well, for the next message to take.
    expect(text('[data-testid="context-file-card"] span')).toEqual(["plan.md"]);
    // A hand-back that is not this page's own drop attaches nothing.
    await act(async () => native.handlers.get("pending_files:dropped")?.(["/home/ada/plan.md"]));
    expect(native.calls.filter(([c]) => c === "add_context_files")).toHaveLength(1);
    expect(text('[data-testid="context-file-card"] span')).toEqual(["plan.md"]);
    await act(async () =>
      native.handlers.get("context_files:updated")?.({ files: [{ path: "/home/ada/plan.md", name: "plan.md", extension: "md" }] }),
    );
    expect(text(".meetings-context-name")).toEqual(["plan.md"]);

    // A failing opener is told.
    await click(".meetings-folder-button");
    await settle();
    expect(text('[data-testid="meeting-action-error"] .error-text')).toEqual(["Failed to open folder: xdg-open exited with code 3"]);
    expect(text('[data-testid="meeting-action-error"] .error-advice')).toEqual([
      "The desktop could not open it. Check that a file manager and an application for this kind of file are installed. ",
    ]);

    // Deleting asks first; keeping it deletes nothing.
    await click(".meetings-delete-button");
    await click(".meetings-confirm-cancel");
    expect(native.calls.some(([c]) => c === "delete_session")).toBe(false);
    await click(".meetings-delete-button");
    await click(".meetings-confirm-delete");
    await settle();
    expect(native.calls.at(-1)).toEqual(["delete_session", { sessionId: "a" }]);
    expect(text(".meetings-title")).toEqual(["Planning"]);
  });

  it("makes a meeting of a pasted transcript with its progress and failure, and lists its to-dos", async () => {
    const native = fakeNative();
    const plain = native.bridge.invoke;
    let answerSubmit: (answer: unknown) => void = () => {};
    let todos: unknown[] = [
      { id: "t1", description: "Call the vendor", status: "pending", priority: "high", assignee: "Bo" },
      { id: "t2", description: "Write the plan", status: "completed", priority: "low" },
    ];
    let notes: unknown[] | null = null;
    native.bridge.invoke = vi.fn(async (command: string, args?: unknown) => {
      if (command === "submit_transcript") {
        native.calls.push([command, args]);
        return new Promise((resolve) => (answerSubmit = resolve));
      }
      const answer = (await plain(command, args)) as { data?: Record<string, unknown> };
      if (command === "load_session" && answer.data) answer.data.todos = todos;
      if (command === "load_session" && answer.data && notes) answer.data.notes = notes;
      return answer;
    });
    window.__QUORVIL_IPC__ = native.bridge;
    act(() => view.root.render(<MeetingsView />));
    await settle();
    const click = async (selector: string) =>
      act(async () => (view.container.querySelector(selector) as HTMLButtonElement).click());
    const type = async (selector: string, value: string) =>
      act(async () => {
        const field = view.container.querySelector(selector) as HTMLInputElement | HTMLTextAreaElement;
        const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), "value")!.set!;
        setter.call(field, value);
        field.dispatchEvent(new Event("input", { bubbles: true }));
      });
    const submit = async () =>
      act(async () => (view.container.querySelector(".meetings-paste") as HTMLFormElement).requestSubmit());

    await click(".meetings-paste-open");
    expect((view.container.querySelector(".meetings-paste-submit") as HTMLButtonElement).disabled).toBe(true);
    await type(".meetings-paste-text", "Bo calls the vendor.");
    await submit();
    expect(native.calls.at(-1)).toEqual(["submit_transcript", { params: { text: "Bo calls the vendor.", sessionName: null } }]);
    // While it runs its progress shows; a failure keeps the form with the text.
    expect(text(".meetings-paste-progress")).toEqual([" Finding the to-dos and writing the summary…"]);
    await act(async () => native.handlers.get("progress")?.({ stage: "transcription", percent: 10, message: "started" }));
    expect(text(".meetings-paste-progress")).toEqual([" started"]);
    const failed = "Task extraction failed: Parsing failed: JSON parse error: could not extract task array";
    await act(async () => answerSubmit({ success: false, error: failed }));
    await settle();
    // The model's unreadable answer is said plainly above its exact text.
    expect(text('[data-testid="paste-transcript-error"] .error-text')).toEqual([failed]);
    expect(text('[data-testid="paste-transcript-error"] .error-advice')).toEqual([
      "The model's answer could not be read, so nothing was made from it. Try again; if it keeps failing, the model " +
        "service answers in a form Quorvil does not know. ",
    ]);
    expect(view.container.querySelector(".meetings-paste-progress")).toBeNull();

    // Named and answered: the new meeting is listed again and opened with its to-dos.
    await type(".meetings-paste-name", " Vendor call ");
    await submit();
    expect(native.calls.at(-1)).toEqual([
      "submit_transcript",
      { params: { text: "Bo calls the vendor.", sessionName: "Vendor call" } },
    ]);
    const listsBefore = native.calls.filter(([c]) => c === "list_sessions").length;
    await act(async () =>
      answerSubmit({ success: true, data: { sessionId: "a", stage: "ready", tasksFound: 2, tasksExecuted: 0, success: true } }),
    );
    await settle();
    expect(native.calls.filter(([c]) => c === "list_sessions").length).toBe(listsBefore + 1);
    expect(text("h1")).toEqual(["Review"]);
    expect(text(".meetings-todo-description")).toEqual(["Call the vendor", "Write the plan"]);
    expect(text(".meetings-todo-assignee")).toEqual(["Bo"]);
    expect(text(".meetings-todo-priority")).toEqual(["High", "Low"]);
    expect(text(".meetings-todo-status")).toEqual(["To do", "Done"]);

    // A new to-do list: the opened meeting's own list is read again.
    todos = [{ id: "t3", description: "Send the minutes", status: "executing", priority: "medium" }];
    await act(async () => native.handlers.get("todo:list")?.([]));
    await settle();
    expect(native.calls.at(-1)).toEqual(["load_session", { sessionId: "a" }]);
    expect(text(".meetings-todo-description")).toEqual(["Send the minutes"]);
    expect(text(".meetings-todo-status")).toEqual(["In progress"]);

    // A summary written again: the opened meeting's notes are read again, not for another one.
    notes = [{ id: "note-a", sessionId: "a", content: "## Action Items\n1. Send the minutes\n", isEdited: false, createdAt: "t", updatedAt: "t" }];
    const loads = () => native.calls.filter(([c]) => c === "load_session").length;
    const before = loads();
    await act(async () => native.handlers.get("notes:produced")?.({ sessionId: "b", notes }));
    await settle();
    expect(loads()).toBe(before);
    await act(async () => native.handlers.get("notes:produced")?.({ sessionId: "a", notes }));
    await settle();
    expect(loads()).toBe(before + 1);
    expect(view.container.querySelector(".meetings-summary")?.textContent).toContain("Send the minutes");
  });

  it("shows a rejected submission's text", async () => {
    const native = fakeNative();
    const plain = native.bridge.invoke;
    native.bridge.invoke = vi.fn(async (command: string, args?: unknown) =>
      command === "submit_transcript" ? Promise.reject("missing field `text`") : plain(command, args),
    );
    window.__QUORVIL_IPC__ = native.bridge;
    act(() => view.root.render(<MeetingsView />));
    await settle();
    await act(async () => (view.container.querySelector(".meetings-paste-open") as HTMLButtonElement).click());
    await act(async () => {
      const field = view.container.querySelector(".meetings-paste-text") as HTMLTextAreaElement;
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(field, "x");
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => (view.container.querySelector(".meetings-paste") as HTMLFormElement).requestSubmit());
    await settle();
    expect(text('[data-testid="paste-transcript-error"]')).toEqual(["missing field `text`"]);
  });

  it("keeps a note's draft and shows the refusal when the summary changed meanwhile", async () => {
    const native = fakeNative();
    const plain = native.bridge.invoke;
    let refuse: (reason: unknown) => void = () => {};
    const sent: unknown[] = [];
    native.bridge.invoke = vi.fn(async (command: string, args?: unknown) => {
      if (command === "get_server_base_url") return "https://product.example";
      if (command === "auth_status") return { authenticated: false, userId: null };
      if (command === "update_summary_note") {
        sent.push(args);
        return new Promise((_, reject) => (refuse = reject));
      }
      return plain(command, args);
    });
    window.__QUORVIL_IPC__ = native.bridge;
    act(() => view.root.render(<MeetingsView />));
    await settle();
    await act(async () => (view.container.querySelector('[data-meeting-id="a"]') as HTMLButtonElement).click());
    await settle();
    const shown = text(".meetings-note p");
    await act(async () => (view.container.querySelector(".meetings-note-edit") as HTMLButtonElement).click());
    await act(async () => {
      const field = view.container.querySelector(".meetings-note-editor") as HTMLTextAreaElement;
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(field, "My draft");
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => (view.container.querySelector('[data-testid="note-save"]') as HTMLButtonElement).click());
    await settle();
    const save = view.container.querySelector('[data-testid="note-save"]') as HTMLButtonElement;
    expect([save.textContent, save.disabled]).toEqual(["Saving…", true]);
    // Nobody signed in: the account the native side refuses.
    expect((sent[0] as { request: { expectedUserId: number } }).request.expectedUserId).toBe(-1);

    await act(async () => refuse(SUMMARY_CHANGED));
    await settle();
    expect(text('[data-testid="note-save-failure"]')).toEqual([SUMMARY_CHANGED]);
    expect((view.container.querySelector(".meetings-note-editor") as HTMLTextAreaElement).value).toBe("My draft");
    expect(text('[data-testid="note-save"]')).toEqual(["Save"]);
    await act(async () => (view.container.querySelector(".meetings-note-actions button:last-child") as HTMLButtonElement).click());
    expect(text(".meetings-note p")).toEqual(shown);
  });

  it("takes a meeting's summary as its notes joined by one empty line", () => {
    const note = (content: string) => ({ id: "n", sessionId: "a", content, isEdited: false, createdAt: "t", updatedAt: "t" });
    expect(summaryOfNotes([note("## Decisions\n- Ship."), note("Call Ana.  ")])).toBe("## Decisions\n- Ship.\n\nCall Ana.  ");
    expect(summaryOfNotes([note("Only")])).toBe("Only");
    expect(summaryOfNotes([])).toBe("");
  });
});
