import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import type { NativeBridge } from "../../ipc/bridge";
import { mountEachTest } from "../../testing/mount";
import type { SummaryCitation } from "./meetingsApi";
import { RebuildCitations } from "./RebuildCitations";

const view = mountEachTest();

// A native side whose answers are handed out by the test, one call at a time.
function fakeNative() {
  const calls: Array<[string, unknown]> = [];
  const answers: Array<{ resolve: (value: unknown) => void; reject: (error: unknown) => void }> = [];
  const bridge: NativeBridge = {
    metadata: { windowLabel: "chatbot", webviewLabel: "chatbot" },
    listen: vi.fn(async () => () => {}),
    invoke: vi.fn((command: string, args?: unknown) => {
      calls.push([command, args]);
      return new Promise((resolve, reject) => answers.push({ resolve, reject }));
    }) as NativeBridge["invoke"],
  };
  window.__QUORVIL_IPC__ = bridge;
  return { calls, answers };
}

const shown = (className: string) => view.container.querySelector(`.${className}`)?.textContent ?? null;
const button = () => view.container.querySelector(".meetings-rebuild-button") as HTMLButtonElement;

describe("RebuildCitations", () => {
  it("shows progress, hands the new sources over, and shows a refusal's own text", async () => {
    const native = fakeNative();
    const rebuilt: SummaryCitation[][] = [];
    act(() => view.root.render(<RebuildCitations sessionId="m1" onRebuilt={(citations) => rebuilt.push(citations)} />));

    await act(async () => button().click());
    expect(native.calls).toEqual([["rebuild_summary_citations", { sessionId: "m1" }]]);
    expect(shown("meetings-rebuild-progress")).toBe("Finding the sources again…");
    expect(button().disabled).toBe(true);
    const citations: SummaryCitation[] = [{ bulletText: "We agreed", lineIds: ["l1"], quotes: ["We agreed."] }];
    await act(async () => native.answers[0].resolve(citations));
    expect(rebuilt).toEqual([citations]);
    expect(shown("meetings-rebuild-progress")).toBeNull();
    expect(shown("meetings-rebuild-result")).toBe("Sources rebuilt");

    await act(async () => button().click());
    await act(async () => native.answers[1].reject("The meeting changed while citations were rebuilding. Please retry."));
    expect(rebuilt).toHaveLength(1);
    expect(shown("meetings-rebuild-result")).toBeNull();
    expect(shown("meetings-rebuild-error")).toBe("The meeting changed while citations were rebuilding. Please retry.");
    expect(button().disabled).toBe(false);
  });
});
