import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import type { NativeBridge } from "../../ipc/bridge";
import { mountEachTest } from "../../testing/mount";
import { WordExport } from "./WordExport";

const view = mountEachTest();

// A native side whose export answers are handed out by the test, one call at a time.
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
const button = () => view.container.querySelector(".meetings-export-button") as HTMLButtonElement;

describe("WordExport", () => {
  it("exports the chosen part, shows progress, then the written file's name or the failure's text", async () => {
    const native = fakeNative();
    act(() => view.root.render(<WordExport sessionId="m1" title="Weekly" />));

    await act(async () => button().click());
    expect(native.calls).toEqual([["export_meeting_docx", { sessionId: "m1", kind: "summary" }]]);
    expect(shown("meetings-export-progress")).toBe("Exporting…");
    expect(button().disabled).toBe(true);
    await act(async () =>
      native.answers[0].resolve({ success: true, data: { name: "Weekly - Summary.docx", path: "/m/m1/output/Weekly - Summary.docx" } }),
    );
    expect(shown("meetings-export-progress")).toBeNull();
    expect(shown("meetings-export-result")).toBe("Saved Weekly - Summary.docx in /m/m1/output");
    // The written file is shown in its folder on request.
    await act(async () => (view.container.querySelector(".meetings-export-show") as HTMLButtonElement).click());
    expect(native.calls.at(-1)).toEqual(["plugin:opener|reveal_item_in_dir", { path: "/m/m1/output/Weekly - Summary.docx" }]);
    await act(async () => native.answers[1].resolve(null));
    expect(shown("meetings-export-show-error")).toBeNull();
    // A desktop without a file manager, or without its opener, says so plainly above the text.
    const showFailures = ["xdg-open exited with status 3", "xdg-open was not found on PATH"];
    for (const [i, failure] of showFailures.entries()) {
      await act(async () => (view.container.querySelector(".meetings-export-show") as HTMLButtonElement).click());
      expect(shown("meetings-export-show-error")).toBeNull();
      await act(async () => native.answers[2 + i].reject(failure));
      expect(shown("meetings-export-show-error .error-advice")).toBe(
        "The desktop could not open it. Check that a file manager and an application for this kind of file are installed. ",
      );
      expect(shown("meetings-export-show-error .error-text")).toBe(failure);
      expect(shown("meetings-export-result")).toBe("Saved Weekly - Summary.docx in /m/m1/output");
    }
    // The meeting renamed: the line of the old title's file goes; the export is as before.
    act(() => view.root.render(<WordExport sessionId="m1" title="Weekly sync" />));
    expect(shown("meetings-export-result")).toBeNull();
    expect(button().disabled).toBe(false);

    const kind = view.container.querySelector(".meetings-export-kind") as HTMLSelectElement;
    await act(async () => {
      kind.value = "transcript";
      kind.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await act(async () => button().click());
    expect(native.calls.at(-1)).toEqual(["export_meeting_docx", { sessionId: "m1", kind: "transcript" }]);
    await act(async () => native.answers[4].resolve({ success: false, error: "No transcript to export." }));
    expect(shown("meetings-export-result")).toBeNull();
    expect(shown("meetings-export-error")).toBe("No transcript to export.");

    // A rejected call (its arguments could not be read) shows its text too.
    await act(async () => button().click());
    await act(async () => native.answers[5].reject("invalid args `kind` for command `export_meeting_docx`"));
    expect(shown("meetings-export-error")).toBe("invalid args `kind` for command `export_meeting_docx`");
    expect(button().disabled).toBe(false);
  });
});
