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
});
