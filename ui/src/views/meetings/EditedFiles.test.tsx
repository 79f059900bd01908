import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import type { NativeBridge } from "../../ipc/bridge";
import { mountEachTest } from "../../testing/mount";
import { EditedFiles } from "./EditedFiles";

const view = mountEachTest();

describe("EditedFiles", () => {
  it("shows a card per changed file with its folder and to-do, following file:edited", async () => {
    const handlers = new Map<string, (payload: unknown) => void>();
    const bridge: NativeBridge = {
      metadata: { windowLabel: "chatbot", webviewLabel: "chatbot" },
      listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
        handlers.set(event, handler);
        return () => handlers.delete(event);
      }),
      invoke: vi.fn(async () => null),
    };
    window.__QUORVIL_IPC__ = bridge;
    const stored = { id: "e1", path: "/m/output/notes.txt", name: "notes.txt", extension: "txt", backupPath: "/m/backup/notes.txt", todoId: "a", editedAt: "1" };
    const todos = [{ id: "a", description: "Fix the notes", status: "completed" as const, priority: "medium" as const }];
    await act(async () => view.root.render(<EditedFiles files={[stored]} todos={todos} language={null} />));
    const cards = () =>
      Array.from(view.container.querySelectorAll('[data-testid="file-card"]')).map((card) =>
        Array.from(card.children).map((part) => part.textContent),
      );
    expect(cards()).toEqual([["notes.txt", "/m/output", "Fix the notes"]]);

    await act(async () => handlers.get("file:edited")?.({ ...stored, id: "e2", editSummary: "again" }));
    await act(async () => handlers.get("file:edited")?.({ ...stored, id: "e3", path: "/m/output/plan.md", name: "plan.md", todoId: "x" }));
    await act(async () => handlers.get("file:edited")?.({ path: "no id" }));
    expect(cards()).toEqual([["notes.txt", "/m/output", "Fix the notes"], ["plan.md", "/m/output"]]);
  });

  it("undoes a card's change after a confirmation, shows a failure's text and drops the card once restored", async () => {
    const handlers = new Map<string, (payload: unknown) => void>();
    const answers: Array<() => Promise<unknown>> = [
      async () => Promise.reject("Storage error: Invalid path: Undo file is missing"),
      async () => null,
    ];
    const invoke = vi.fn(async () => answers.shift()?.());
    window.__QUORVIL_IPC__ = {
      metadata: { windowLabel: "chatbot", webviewLabel: "chatbot" },
      listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
        handlers.set(event, handler);
        return () => handlers.delete(event);
      }),
      invoke,
    };
    const file = (id: string, name: string, backupPath: string) =>
      ({ id, path: `/m/output/${name}`, name, extension: "txt", backupPath, todoId: "a", editedAt: "1" });
    const files = [file("e1", "notes.txt", "/m/backup/notes.txt"), file("e2", "new.md", ""), file("e3", "plan.md", "/m/backup/plan.md")];
    await act(async () => view.root.render(<EditedFiles files={files} language={null} />));
    const q = (id: string) => view.container.querySelector<HTMLElement>(`[data-testid="${id}"]`);
    const names = () => Array.from(view.container.querySelectorAll(".file-card-name")).map((n) => n.textContent);
    const cards = () => Array.from(view.container.querySelectorAll<HTMLElement>('[data-testid="file-card"]'));
    const menuOn = async (index: number) =>
      act(async () => cards()[index].dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true })));

    // A file the agent created has no backup and offers no undo.
    await menuOn(1);
    expect(q("file-card-menu")).not.toBeNull();
    expect(q("menu-undo-changes")).toBeNull();

    await menuOn(0);
    await act(async () => q("menu-undo-changes")!.click());
    expect(q("undo-confirm")!.textContent).toContain("notes.txt");
    expect(invoke).not.toHaveBeenCalled();
    await act(async () => q("undo-confirm-button")!.click());
    expect(invoke).toHaveBeenLastCalledWith("undo_file_edit",
      { fileId: "e1", filePath: "/m/output/notes.txt", backupPath: "/m/backup/notes.txt" });
    expect(q("file-undo-error")!.textContent).toBe("Storage error: Invalid path: Undo file is missing");
    expect(names()).toEqual(["notes.txt", "new.md", "plan.md"]);

    await act(async () => q("undo-confirm-button")!.click());
    expect(names()).toEqual(["new.md", "plan.md"]);
    expect(q("undo-confirm")).toBeNull();
    expect(q("file-undo-error")).toBeNull();

    // Open and Show in folder hand the path, or its folder, to the opener; a failure is shown.
    answers.push(async () => null, async () => Promise.reject("The selected path is not a folder."));
    await menuOn(0);
    await act(async () => q("menu-open-file")!.click());
    expect(invoke).toHaveBeenLastCalledWith("open_file", { path: "/m/output/new.md" });
    await menuOn(0);
    await act(async () => q("menu-show-in-folder")!.click());
    expect(invoke).toHaveBeenLastCalledWith("open_folder", { path: "/m/output" });
    expect(q("file-undo-error")!.textContent).toBe("The selected path is not a folder.");
    // Without the desktop's opener the failure is said plainly above its exact text.
    answers.push(async () => Promise.reject("Could not start the macOS file opener."));
    await menuOn(0);
    await act(async () => q("menu-show-in-folder")!.click());
    expect(q("file-undo-error")!.querySelector(".error-advice")!.textContent).toBe(
      "The desktop could not open it. Check that a file manager and an application for this kind of file are installed. ",
    );
    expect(q("file-undo-error")!.querySelector(".error-text")!.textContent).toBe("Could not start the macOS file opener.");

    // Another window's undo: the event alone takes the card away.
    await act(async () => handlers.get("file-restored")?.("e3"));
    expect(names()).toEqual(["new.md"]);
  });
});
