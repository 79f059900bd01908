import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountEachTest } from "../../testing/mount";
import { installFakeNative, settle, type Answer } from "../../testing/fakeNative";
import { resetErrors, subscribeErrors, type ShownError } from "../../errors/errors";
import { plainSentenceKey } from "../../errors/plainErrors";
import { translate } from "../../i18n/catalogs";
import type { MemorySnapshot } from "../../ipc/commands";
import { VocabularyPanel } from "./VocabularyPanel";
import { MeetingsView } from "./MeetingsView";
import type { MeetingVocabulary, MeetingVocabularyRefresh, VocabularyRow } from "./vocabularyApi";

const view = mountEachTest(resetErrors);

const q = (testId: string) => view.container.querySelector<HTMLElement>(`[data-testid="${testId}"]`);
const all = (testId: string) => Array.from(view.container.querySelectorAll<HTMLElement>(`[data-testid="${testId}"]`));
const texts = (testId: string) => all(testId).map((e) => e.textContent);

const memory = (revision = "rev-1"): MemorySnapshot => ({
  accountId: 7,
  enabled: true,
  entries: [],
  notice: null,
  warning: null,
  revision,
  canUndo: false,
  usedCount: 0,
});

const row = (term: string, changes: Partial<VocabularyRow> = {}): VocabularyRow => ({
  term,
  kind: "term",
  source: "manual",
  original: term,
  fromMemory: false,
  pending: false,
  previous: term,
  occurrences: 0,
  ...changes,
});

const jon = row("jon", { kind: "name", source: "user_edit", pending: true });
const kafka = row("Kafka", {
  original: "Kafker",
  source: "correction",
  fromMemory: true,
  occurrences: 3,
  provenance: { meaning: "event log", aliases: [{ term: "Kafkar", quote: "a Kafkar" }] },
});

const vocabulary = (changes: Partial<MeetingVocabulary> = {}): MeetingVocabulary => ({
  accountId: 7,
  sessionId: "m1",
  entries: [jon, kafka],
  correctedOccurrences: 4,
  undoToken: "undo-1",
  ...changes,
});

const refresh: MeetingVocabularyRefresh = {
  accountId: 7,
  sessionId: "m1",
  correctionNotes: [{ original: "jon", corrected: "John" }],
  notes: [],
  citations: [],
  todoDescriptions: [{ id: "t1", description: "Ask John" }],
};
const applied = () => ({ kind: "applied", memory: memory("rev-2"), meeting: refresh });

function type(testId: string, value: string, index = 0) {
  const field = all(testId)[index] as HTMLInputElement | HTMLSelectElement;
  act(() => {
    const proto = field instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(field, value);
    field.dispatchEvent(new Event(field instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
}
async function click(testId: string, index = 0) {
  act(() => all(testId)[index]!.click());
  await settle();
}

let mounted = 0;
async function mount(answers: Record<string, Answer>, current = () => vocabulary()) {
  const native = installFakeNative("chatbot", {
    get_memory_settings: () => memory(),
    get_session_memory: () => current(),
    ...answers,
  });
  const onRefreshed = vi.fn();
  const onMeetingPending = vi.fn();
  act(() =>
    view.root.render(
      <VocabularyPanel
        key={++mounted}
        sessionId="m1"
        language="en"
        onRefreshed={onRefreshed}
        onMeetingPending={onMeetingPending}
      />,
    ),
  );
  await settle();
  return { native, onRefreshed, onMeetingPending };
}

const sent = (native: { calls: Array<[string, unknown]> }, command: string) =>
  native.calls.filter(([name]) => name === command).map(([, args]) => args);

describe("the meeting's vocabulary panel", () => {
  it("lists the rows as text with their origin, counts and marks, and reads again on its account's update", async () => {
    let current = vocabulary({ entries: [row("<b>Ada</b>"), jon, kafka], undoToken: null });
    const { native } = await mount({}, () => current);
    expect(texts("vocabulary-term")).toEqual(["<b>Ada</b>", "jon", "Kafka"]);
    expect(view.container.querySelector("b")).toBeNull();
    expect(texts("vocabulary-row-hint")).toEqual([
      "Term · Added by you",
      "Name · Your spelling",
      "Term · From a correction · heard as “Kafker” · respelt 3× in the transcript",
    ]);
    expect(texts("vocabulary-pending")).toEqual(["Waits for review"]);
    expect(texts("vocabulary-from-memory")).toEqual(["From the memory"]);
    expect(texts("vocabulary-meaning")).toEqual(["event log"]);
    expect(q("vocabulary-corrected")!.textContent).toBe("Corrected places in this meeting: 4");
    expect((q("vocabulary-undo") as HTMLButtonElement).disabled).toBe(true);
    // Only a new term not yet respelt can be marked reviewed.
    expect(all("vocabulary-reviewed")).toHaveLength(1);
    expect(sent(native, "get_session_memory")).toEqual([{ expectedUserId: 7, sessionId: "m1" }]);

    current = vocabulary({ entries: [row("Pending", { pending: true, previous: "Pendng" })] });
    await native.emit("memory:updated", { accountId: 8 });
    expect(texts("vocabulary-term")).toEqual(["<b>Ada</b>", "jon", "Kafka"]);
    await native.emit("memory:updated", { accountId: 7 });
    await settle();
    expect(texts("vocabulary-term")).toEqual(["Pending"]);
    expect(texts("vocabulary-pending")).toEqual(["Waits for review (was “Pendng”)"]);
    expect((q("vocabulary-undo") as HTMLButtonElement).disabled).toBe(false);
  });

  it("says when no one is signed in and when the vocabulary cannot be read", async () => {
    installFakeNative("chatbot", { get_memory_settings: () => ({ ...memory(), accountId: null }) });
    act(() =>
      view.root.render(<VocabularyPanel sessionId="m1" language="en" onRefreshed={() => {}} onMeetingPending={() => {}} />),
    );
    await settle();
    expect(q("vocabulary-panel")!.textContent).toContain("Sign in to see this meeting's vocabulary.");
    await mount({
      get_session_memory: () => {
        throw "memory:malformed";
      },
    });
    expect(q("vocabulary-problem")!.textContent).toBe("The vocabulary could not be read: memory:malformed");
    await mount({ get_session_memory: () => ({ entries: [{ term: 3 }] }) });
    expect(q("vocabulary-problem")!.textContent).toContain("The vocabulary could not be read: Unexpected answer");
  });

  it("sends each change with the account, the revision read and the row as shown", async () => {
    const cases: Array<{ name: string; act: () => Promise<void>; change: unknown }> = [
      {
        name: "add",
        act: async () => {
          type("vocabulary-add-term", " Kubernetes ");
          type("vocabulary-add-kind", "name");
          type("vocabulary-add-meaning", "the cluster");
          await click("vocabulary-add");
        },
        change: { mode: "add", term: "Kubernetes", kind: "name", meaning: "the cluster" },
      },
      {
        name: "edit with kind, meaning and an alias",
        act: async () => {
          await click("vocabulary-edit-open", 1);
          type("vocabulary-edit-term", "Kavka");
          type("vocabulary-edit-kind", "name");
          type("vocabulary-edit-meaning", "commit log");
          type("vocabulary-edit-alias", "Kafkah");
          await click("vocabulary-edit-save");
        },
        change: {
          mode: "edit",
          original: "Kafker",
          expectedTerm: "Kafka",
          term: "Kavka",
          kind: "name",
          meaning: "commit log",
          aliases: [{ original: "Kafkar", term: "Kafkah" }],
        },
      },
      {
        name: "edit of the spelling alone",
        act: async () => {
          await click("vocabulary-edit-open");
          type("vocabulary-edit-term", "John");
          await click("vocabulary-edit-save");
        },
        change: { mode: "edit", original: "jon", expectedTerm: "jon", term: "John", kind: "name" },
      },
      {
        name: "remove after the confirmation",
        act: async () => {
          await click("vocabulary-remove-open", 1);
          expect(q("vocabulary-remove-confirm")!.textContent).toContain(
            "Remove “Kafka” from this meeting's vocabulary?",
          );
          await click("vocabulary-remove-yes");
        },
        change: { mode: "remove", original: "Kafker", expectedTerm: "Kafka" },
      },
      { name: "reviewed", act: () => click("vocabulary-reviewed"), change: { mode: "reviewed", terms: ["jon"] } },
      { name: "undo", act: () => click("vocabulary-undo"), change: { mode: "undo", token: "undo-1" } },
    ];
    for (const c of cases) {
      const { native, onRefreshed } = await mount({ change_session_vocabulary: applied });
      await c.act();
      expect(sent(native, "change_session_vocabulary"), c.name).toEqual([
        { expectedUserId: 7, expectedMemoryRevision: "rev-1", sessionId: "m1", change: c.change },
      ]);
      expect(onRefreshed, c.name).toHaveBeenCalledWith(refresh);
      expect(sent(native, "get_session_memory"), c.name).toHaveLength(2);
      expect(q("vocabulary-edit"), c.name).toBeNull();
    }
  });

  it("keeps a row when its removal is not confirmed and sends no edit that changes nothing", async () => {
    const { native } = await mount({ change_session_vocabulary: applied });
    await click("vocabulary-remove-open");
    await click("vocabulary-remove-no");
    expect(q("vocabulary-remove-confirm")).toBeNull();
    await click("vocabulary-edit-open", 1);
    await click("vocabulary-edit-save");
    expect(q("vocabulary-edit")).toBeNull();
    expect(sent(native, "change_session_vocabulary")).toEqual([]);
  });

  it("shows every refusal in the error dialog with its explanation, and reads again where the panel is outdated", async () => {
    const cases: Array<[string, string, boolean]> = [
      ["memory:stale_correction", "errors.plain.memoryStaleCorrection", true],
      ["memory:meeting_busy", "errors.plain.memoryMeetingBusy", false],
      ["memory:vocabulary_merge_conflict", "errors.plain.memoryMergeConflict", false],
      ["memory:invalid_correction", "errors.plain.memoryInvalidCorrection", false],
      ["memory:edit_conflict", "errors.plain.memoryEditConflict", true],
      ["memory:sync_failed", "errors.plain.memorySyncFailed", false],
      ["memory:correction_failed", "errors.plain.memoryCorrectionFailed", false],
      ["Command change_session_vocabulary not found", "", false],
    ];
    for (const [code, plain, reread] of cases) {
      resetErrors();
      let shown: ShownError[] = [];
      subscribeErrors((errors) => (shown = errors));
      const { native, onRefreshed } = await mount({
        change_session_vocabulary: () => {
          throw code;
        },
      });
      await click("vocabulary-undo");
      expect(shown.map((e) => e.message), code).toEqual([code]);
      expect(plainSentenceKey(code) ?? "", code).toBe(plain);
      if (plain) expect(translate("en", plain), code).not.toBe(plain);
      expect(sent(native, "get_session_memory"), code).toHaveLength(reread ? 2 : 1);
      expect(onRefreshed, code).not.toHaveBeenCalled();
    }
  });

  it("previews a correction, offers the suggestions, and applies with the preview's stamp and the revision", async () => {
    const previews: Record<string, unknown> = {
      jon: {
        stamp: "s1",
        variants: [{ term: "jon", transcriptCount: 2, summaryCount: 1 }],
        suggestedVariants: ["Jonathan"],
      },
      "jon|Jonathan": {
        stamp: "s2",
        variants: [
          { term: "jon", transcriptCount: 2, summaryCount: 1 },
          { term: "Jonathan", transcriptCount: 1, summaryCount: 0 },
        ],
        suggestedVariants: [],
      },
    };
    const { native, onRefreshed } = await mount({
      preview_memory_correction: ({ request }) => previews[(request as { variants: string[] }).variants.join("|")],
      apply_memory_correction: applied,
    });
    await click("vocabulary-correct-open");
    type("vocabulary-correction-canonical", "John");
    await click("vocabulary-correction-preview");
    expect(texts("vocabulary-preview-count")).toEqual(["“jon” → “John”: 2 in the transcript, 1 in the summary"]);
    expect(texts("vocabulary-suggestion")).toEqual(["Also replace “Jonathan”"]);
    // A changed form needs a new preview before it can be applied.
    type("vocabulary-correction-canonical", "Jon");
    expect(q("vocabulary-preview")).toBeNull();
    type("vocabulary-correction-canonical", "John");
    expect(q("vocabulary-preview")).not.toBeNull();
    await click("vocabulary-suggestion");
    expect(texts("vocabulary-preview-count")).toEqual([
      "“jon” → “John”: 2 in the transcript, 1 in the summary",
      "“Jonathan” → “John”: 1 in the transcript, 0 in the summary",
    ]);
    await click("vocabulary-correction-apply");
    const request = { sessionId: "m1", original: "jon", canonical: "John", variants: ["jon", "Jonathan"] };
    expect(sent(native, "preview_memory_correction")).toEqual([
      { expectedUserId: 7, request: { ...request, variants: ["jon"] } },
      { expectedUserId: 7, request },
    ]);
    expect(sent(native, "apply_memory_correction")).toEqual([
      { expectedUserId: 7, expectedMemoryRevision: "rev-1", request, stamp: "s2" },
    ]);
    expect(onRefreshed).toHaveBeenCalledWith(refresh);
    expect(q("vocabulary-correction")).toBeNull();
  });

  it("corrects a respelt row again without naming its settled spelling among those to replace", async () => {
    const { native } = await mount({
      preview_memory_correction: () => ({ stamp: "s1", variants: [], suggestedVariants: [] }),
    });
    await click("vocabulary-correct-open", 1);
    expect((q("vocabulary-correction-variants") as HTMLInputElement).value).toBe("Kafka, Kafker");
    await click("vocabulary-correction-preview");
    type("vocabulary-correction-canonical", "Kavka");
    await click("vocabulary-correction-preview");
    const request = { sessionId: "m1", original: "Kafka", canonical: "Kafka", variants: ["Kafker"] };
    expect(sent(native, "preview_memory_correction")).toEqual([
      { expectedUserId: 7, request },
      { expectedUserId: 7, request: { ...request, canonical: "Kavka", variants: ["Kafka", "Kafker"] } },
    ]);
  });

  it("carries an applied change into the opened meeting and keeps the notice of one it could not follow", async () => {
    let transcript = "jon agreed";
    let answer: unknown = applied();
    const native = installFakeNative("chatbot", {
      list_sessions: () => ({
        success: true,
        data: [{ id: "m1", title: "Sync", createdAt: "2026-03-02T09:30:00+00:00", isMeeting: true }],
      }),
      get_session_by_id: () => ({ success: true, data: { id: "m1", name: "Sync", state: "ready" } }),
      load_session: () => ({
        success: true,
        data: {
          id: "m1",
          name: "Sync",
          state: "ready",
          transcript: [{ id: "l1", timestamp: 1_000, speaker: "Ada", text: transcript }],
          contextFiles: [],
          notes: [{ id: "n1", sessionId: "m1", content: "- jon agreed", isEdited: false, createdAt: "t", updatedAt: "t" }],
          todos: [{ id: "t1", description: "Ask jon", status: "pending", priority: "medium" }],
        },
      }),
      warmup_opencode: () => null,
      get_memory_settings: () => memory(),
      get_session_memory: () => vocabulary(),
      preview_memory_correction: () => ({ stamp: "s1", variants: [], suggestedVariants: [] }),
      apply_memory_correction: () => answer,
    });
    act(() => view.root.render(<MeetingsView language="en" />));
    await settle();
    act(() => (view.container.querySelector('[data-meeting-id="m1"]') as HTMLButtonElement).click());
    await settle();
    // Closed, the panel reads nothing.
    expect(sent(native, "get_session_memory")).toEqual([]);
    await click("vocabulary-open");
    expect(texts("vocabulary-term")).toEqual(["jon", "Kafka"]);

    transcript = "John agreed.";
    await click("vocabulary-correct-open");
    type("vocabulary-correction-canonical", "John");
    await click("vocabulary-correction-preview");
    await click("vocabulary-correction-apply");
    const shownTexts = (selector: string) => Array.from(view.container.querySelectorAll(selector)).map((e) => e.textContent);
    expect(shownTexts(".meetings-todo-description")).toEqual(["Ask John"]);
    expect(shownTexts(".meetings-text")).toEqual(["John agreed."]);

    answer = { kind: "memorySavedMeetingPending", memory: memory("rev-2") };
    await click("vocabulary-correct-open");
    await click("vocabulary-correction-preview");
    await click("vocabulary-correction-apply");
    expect(q("vocabulary-pending-notice")!.textContent).toContain(
      "The memory kept the change, but this meeting could not be brought up to date",
    );
    await click("vocabulary-open");
    expect(q("vocabulary-panel")).toBeNull();
    expect(q("vocabulary-pending-notice")).not.toBeNull();
    await click("vocabulary-pending-dismiss");
    expect(q("vocabulary-pending-notice")).toBeNull();
  });
});
