import { act } from "react";
import { describe, expect, it } from "vitest";
import { mountEachTest } from "../testing/mount";
import { installFakeNative, settle } from "../testing/fakeNative";
import type { MemorySnapshot } from "../ipc/commands";
import { MemorySection } from "./MemorySection";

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
});
