import { act } from "react";
import { describe, expect, it } from "vitest";
import { mountEachTest } from "../testing/mount";
import { installFakeNative, settle } from "../testing/fakeNative";
import type { MemorySnapshot } from "../ipc/commands";
import { MemorySection } from "./MemorySection";
import { memoryEntryEdit } from "./MemoryEntryEditor";
import { resetErrors, subscribeErrors, type ShownError } from "../errors/errors";
import { plainSentenceKey } from "../errors/plainErrors";

const view = mountEachTest();

const q = (testId: string) => view.container.querySelector<HTMLElement>(`[data-testid="${testId}"]`);
const all = (testId: string) => Array.from(view.container.querySelectorAll<HTMLElement>(`[data-testid="${testId}"]`));

const snapshot = (changes: Partial<MemorySnapshot>): MemorySnapshot => ({
  accountId: 7,
  enabled: true,
  entries: [],
  notice: null,
  warning: null,
  revision: "r",
  canUndo: false,
  usedCount: 0,
  ...changes,
});

describe("the vocabulary memory section", () => {
  it("lists the entries as text in file order with the notice, the warning and the count", async () => {
    let current = snapshot({
      entries: [
        { term: "<b>Ada</b>", kind: "name", source: "manual" },
        { term: "Kubernetes", kind: "term", source: "correction" },
      ],
      notice: { id: "n1", terms: ["Kubernetes"], sessionId: "m1" },
      warning: "full",
      usedCount: 2,
    });
    const native = installFakeNative("settings", {
      get_memory_settings: () => current,
      get_session_by_id: ({ sessionId }) =>
        sessionId === "m1" ? { success: true, data: { id: "m1", name: "Weekly sync" } } : { success: false, error: "gone" },
    });
    act(() => view.root.render(<MemorySection language="en" />));
    await settle();
    expect(all("memory-entry").map((e) => e.textContent)).toEqual([
      "<b>Ada</b>Name · Added by you",
      "KubernetesTerm · From a correction",
    ]);
    expect(view.container.querySelector("b")).toBeNull();
    expect(q("memory-notice")!.textContent).toBe("Added from meeting Weekly sync: Kubernetes");
    expect(q("memory-warning")!.textContent).toBe(
      "The memory is full (100 entries): nothing more is learned until entries are removed.",
    );
    expect(q("memory-used-count")!.textContent).toBe("Spellings a model request receives: 2");

    // Another account's change is not this view's; its own is read again.
    current = snapshot({ entries: [{ term: "Grace", kind: "name", source: "speaker" }] });
    await native.emit("memory:updated", { accountId: 8 });
    expect(all("memory-entry")).toHaveLength(2);
    await native.emit("memory:updated", { accountId: 7 });
    await settle();
    expect(all("memory-entry").map((e) => e.textContent)).toEqual(["GraceName · From a speaker name"]);
    expect(q("memory-warning")).toBeNull();

    // A meeting that cannot be read is named by its id.
    current = snapshot({ notice: { id: "n2", terms: ["Redis"], sessionId: "m9" } });
    await native.emit("memory:updated", { accountId: 7 });
    await settle();
    expect(q("memory-notice")!.textContent).toBe("Added from meeting m9: Redis");
  });

  it("follows the account: another account's memory after a switch, none of it after a sign-out", async () => {
    let current = snapshot({ entries: [{ term: "Brightwater Hall", kind: "term", source: "manual" }], canUndo: true });
    const native = installFakeNative("settings", { get_memory_settings: () => current });
    act(() => view.root.render(<MemorySection language="en" />));
    await settle();
    expect(all("memory-entry").map((e) => e.textContent)).toEqual(["Brightwater HallTerm · Added by you"]);

    current = snapshot({ accountId: 8, entries: [{ term: "Kafka", kind: "term", source: "correction" }] });
    await native.emit("auth:changed", { userId: 8 });
    await settle();
    expect(all("memory-entry").map((e) => e.textContent)).toEqual(["KafkaTerm · From a correction"]);
    // The new account's own changes are read again, the previous one's are not its.
    current = snapshot({ accountId: 8, entries: [] });
    await native.emit("memory:updated", { accountId: 7 });
    await settle();
    expect(all("memory-entry")).toHaveLength(1);

    current = snapshot({ accountId: null, enabled: false, revision: "" });
    await native.emit("auth:logout", null);
    await settle();
    expect(q("memory-entry")).toBeNull();
    expect(q("memory-enabled")).toBeNull();
    expect(q("memory-section")!.textContent).toContain("Sign in to see the vocabulary memory.");
  });

  it("says when the memory is off, unusable, signed out or failed to load", async () => {
    const cases: Array<[unknown, string]> = [
      [snapshot({ enabled: false, warning: "read_failed", revision: "" }), "The memory is switched off"],
      [snapshot({ accountId: null, enabled: false, revision: "" }), "Sign in to see the vocabulary memory."],
    ];
    for (const [answer, text] of cases) {
      installFakeNative("settings", { get_memory_settings: () => answer });
      act(() => view.root.render(<MemorySection language="en" key={text} />));
      await settle();
      expect(q("memory-section")!.textContent).toContain(text);
    }
    expect(q("memory-entry")).toBeNull();
    installFakeNative("settings", {
      get_memory_settings: () => {
        throw "memory:account_changed";
      },
    });
    act(() => view.root.render(<MemorySection language="en" key="failed" />));
    await settle();
    expect(q("memory-section")!.querySelector('[role="alert"]')!.textContent).toContain("memory:account_changed");
  });

  it("sends each change with the account and the revision shown, and reads again after a conflict", async () => {
    resetErrors();
    let shownErrors: ShownError[] = [];
    subscribeErrors((errors) => (shownErrors = errors));
    const kafka = {
      term: "Kafka",
      kind: "term" as const,
      source: "manual" as const,
      provenance: { meaning: "event log", aliases: [{ term: "Kafkar", quote: "a Kafkar" }] },
    };
    let current = snapshot({ entries: [kafka], canUndo: true, notice: { id: "n1", terms: ["Kafka"], sessionId: null } });
    const native = installFakeNative("settings", {
      get_memory_settings: () => current,
      add_memory_entry: () => current,
      set_memory_enabled: () => ({ ...current, enabled: false }),
      dismiss_memory_notice: () => ({ ...current, notice: null }),
      undo_memory_change: () => current,
      remove_memory_entry: () => snapshot({}),
      edit_memory_entry: () => {
        throw "memory:edit_conflict";
      },
      get_memory_entry_details: () => ({
        added: { actor: "quorvil", source: "transcript", recordedAt: null, meeting: null, meetingUnavailable: true },
        lastEdited: null,
      }),
    });
    act(() => view.root.render(<MemorySection language="en" />));
    await settle();
    const type = (input: HTMLInputElement, value: string) =>
      act(() => {
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
        setter.call(input, value);
        input.dispatchEvent(new Event("input", { bubbles: true }));
      });
    const click = async (testId: string) => {
      act(() => q(testId)!.click());
      await settle();
    };

    type(q("memory-add-term") as HTMLInputElement, "Kubernetes");
    await click("memory-add");
    await click("memory-notice-undo");
    await click("memory-enabled");
    await click("memory-notice-dismiss");
    await click("memory-entry-remove");
    expect(q("memory-remove-confirm")!.textContent).toContain("Remove “Kafka” from the memory?");
    await click("memory-remove-no");
    expect(q("memory-remove-confirm")).toBeNull();
    await click("memory-entry-details");
    expect(all("memory-details-origin").map((e) => e.textContent)).toEqual([
      "Added by Quorvil · from a transcript · time not recorded · the meeting is no longer available",
      "Never edited",
    ]);
    await click("memory-entry-edit");
    type(q("memory-edit-meaning") as HTMLInputElement, "commit log");
    const reads = native.calls.filter(([name]) => name === "get_memory_settings").length;
    await click("memory-edit-save");
    expect(native.calls.filter(([name]) => name === "get_memory_settings").length).toBe(reads + 1);
    expect(shownErrors.map((e) => e.message)).toEqual(["memory:edit_conflict"]);
    expect(plainSentenceKey("memory:edit_conflict")).toBe("errors.plain.memoryEditConflict");
    current = snapshot({});
    await click("memory-entry-remove");
    await click("memory-remove-yes");
    expect(native.calls.filter(([name]) => name !== "get_memory_settings")).toEqual([
      ["add_memory_entry", { expectedUserId: 7, term: "Kubernetes", kind: "term", meaning: null }],
      ["undo_memory_change", { expectedUserId: 7, noticeId: "n1" }],
      ["set_memory_enabled", { expectedUserId: 7, enabled: false }],
      ["dismiss_memory_notice", { expectedUserId: 7, id: "n1" }],
      ["get_memory_entry_details", { expectedUserId: 7, term: "Kafka" }],
      ["edit_memory_entry", { expectedUserId: 7, original: "Kafka", term: "Kafka", expectedRevision: "r", meaning: "commit log" }],
      ["remove_memory_entry", { expectedUserId: 7, term: "Kafka" }],
    ]);
  });

  it("makes a rename of the spelling alone and an edit of everything else", () => {
    const entry = {
      term: "A",
      kind: "name" as const,
      source: "manual" as const,
      provenance: { aliases: [{ term: "Ay", quote: "Ay" }] },
    };
    const form = { term: "A", kind: "name" as const, meaning: "", aliases: ["Ay"] };
    expect(memoryEntryEdit(entry, "r", form)).toBeNull();
    expect(memoryEntryEdit(entry, "r", { ...form, term: " B " })).toEqual({ original: "A", term: "B", expectedRevision: "r" });
    expect(memoryEntryEdit(entry, "r", { ...form, kind: "term", aliases: ["Eh"] })).toEqual({
      original: "A",
      term: "A",
      expectedRevision: "r",
      kind: "term",
      aliases: [["Ay", "Eh"]],
    });
  });
});
