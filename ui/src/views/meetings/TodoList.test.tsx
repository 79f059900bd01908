import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import type { NativeBridge } from "../../ipc/bridge";
import { mountEachTest } from "../../testing/mount";
import { TodoList } from "./TodoList";
import type { TodoItem } from "./todosModel";

const UNDONE = "The change could not be saved and was undone — please try again.";

// A native side that answers the to-do commands from `answers` (default: success).
function fakeNative(answers: Record<string, unknown> = {}) {
  const handlers = new Map<string, (payload: unknown) => void>();
  const calls: Array<[string, unknown]> = [];
  const bridge: NativeBridge = {
    metadata: { windowLabel: "chatbot", webviewLabel: "chatbot" },
    listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    }),
    invoke: vi.fn(async (command: string, args?: unknown) => {
      calls.push([command, args]);
      const answer = answers[command];
      if (typeof answer === "function") return answer();
      if (answer !== undefined) return answer;
      if (command === "add_todo") {
        const { description, taskType } = (args as { request: { description: string; taskType: string | null } }).request;
        return {
          success: true,
          data: { id: "new", description, status: "pending", priority: "medium", taskType: taskType ?? "general" },
        };
      }
      if (command === "update_todo") {
        const { todoId, updates } = (args as { request: { todoId: string; updates: Record<string, string> } }).request;
        return { success: true, data: { id: todoId, description: "Call Ana", status: "pending", priority: "medium", ...updates } };
      }
      return { success: true, data: null };
    }),
  };
  return { bridge, calls, handlers };
}

const view = mountEachTest();
const text = (selector: string) => Array.from(view.container.querySelectorAll(selector)).map((e) => e.textContent);
const click = async (selector: string) => act(async () => (view.container.querySelector(selector) as HTMLElement).click());
async function change(selector: string, value: string) {
  await act(async () => {
    const field = view.container.querySelector(selector) as HTMLInputElement | HTMLSelectElement;
    const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), "value")!.set!;
    setter.call(field, value);
    field.dispatchEvent(new Event(field instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
}

const todos: TodoItem[] = [
  { id: "a", description: "Call Ana", status: "pending", priority: "medium", taskType: "general" },
  { id: "b", description: "Send the deck", status: "completed", priority: "high", taskType: "ppt" },
];

function mount(native: ReturnType<typeof fakeNative>, language: string | null = null) {
  window.__QUORVIL_IPC__ = native.bridge;
  act(() => view.root.render(<TodoList sessionId="m1" todos={todos} language={language} />));
}

describe("TodoList", () => {
  it("adds, edits, skips, removes and clears, each remove and clear confirmed first", async () => {
    const native = fakeNative();
    mount(native);
    expect(text(".meetings-todo-description")).toEqual(["Call Ana", "Send the deck"]);
    expect(view.container.querySelector('[data-testid="todo-row-b"] .todo-type')?.textContent).toBe("Presentation");

    await change(".todo-add-description", " Book the room ");
    await change(".todo-add-type", "doc");
    await act(async () => (view.container.querySelector(".todo-add") as HTMLFormElement).requestSubmit());
    expect(native.calls.at(-1)).toEqual(["add_todo", { request: { sessionId: "m1", description: "Book the room", taskType: "doc" } }]);
    expect(text(".meetings-todo-description")).toEqual(["Call Ana", "Send the deck", "Book the room"]);
    expect((view.container.querySelector(".todo-add-description") as HTMLInputElement).value).toBe("");

    await click('[data-testid="todo-row-a"] .todo-edit');
    await change('[data-testid="todo-row-a"] .todo-edit-priority', "high");
    await act(async () => (view.container.querySelector(".todo-edit-form") as HTMLFormElement).requestSubmit());
    expect(native.calls.at(-1)).toEqual(["update_todo", { request: { todoId: "a", updates: { priority: "high" }, sessionId: "m1" } }]);
    expect(text('[data-testid="todo-row-a"] .meetings-todo-priority')).toEqual(["High"]);

    await click('[data-testid="todo-row-a"] .todo-skip');
    expect(native.calls.at(-1)).toEqual(["skip_todo", { todoId: "a" }]);
    expect(text('[data-testid="todo-row-a"] .meetings-todo-status')).toEqual(["Skipped"]);

    await click('[data-testid="todo-row-b"] .todo-remove');
    expect(text('[data-testid="todo-confirm"] span')).toEqual(["Remove “Send the deck”?"]);
    await click(".todo-confirm-no");
    expect(native.calls.at(-1)?.[0]).toBe("skip_todo");
    await click('[data-testid="todo-row-b"] .todo-remove');
    await click(".todo-confirm-yes");
    expect(native.calls.at(-1)).toEqual(["remove_todo", { request: { todoId: "b" } }]);
    expect(view.container.querySelector('[data-testid="todo-row-b"]')).toBeNull();

    await click(".todo-clear");
    await click(".todo-confirm-yes");
    expect(native.calls.at(-1)).toEqual(["clear_todos", {}]);
    expect(view.container.querySelector(".meetings-todo")).toBeNull();
    expect(text(".todo-none")).toEqual(["No to-dos yet."]);
    // An empty list is one line until the form is asked for.
    expect(view.container.querySelector(".todo-add")).toBeNull();
    await click(".todo-add-open");
    expect(view.container.querySelector(".todo-add-description")).not.toBeNull();
    expect(view.container.querySelector(".todo-add-open")).toBeNull();
  });

  it("shows a failed command's text and follows the meeting's events", async () => {
    const native = fakeNative({ add_todo: { success: false, error: UNDONE }, skip_todo: () => Promise.reject("Todo not found: a") });
    mount(native, "de");
    expect(text(".todo-add-submit")).toEqual(["Hinzufügen"]);
    await change(".todo-add-description", "Lost");
    await act(async () => (view.container.querySelector(".todo-add") as HTMLFormElement).requestSubmit());
    expect(text('[data-testid="todo-error"]')).toEqual([UNDONE]);
    expect(text(".meetings-todo-description")).toEqual(["Call Ana", "Send the deck"]);
    expect((view.container.querySelector(".todo-add-description") as HTMLInputElement).value).toBe("Lost");
    await click('[data-testid="todo-row-a"] .todo-skip');
    expect(text('[data-testid="todo-error"]')).toEqual(["Todo not found: a"]);

    const changed = { id: "a", description: "Call Ana today", status: "executing", priority: "low" };
    await act(async () => native.handlers.get("todo:updated")?.({ todo: changed, sessionId: "m1" }));
    await act(async () => native.handlers.get("todo:updated")?.({ todo: { ...changed, id: "x" }, sessionId: "m2" }));
    await act(async () => native.handlers.get("todo:status")?.({ todoId: "b", status: "failed", sessionId: "m1" }));
    expect(text(".meetings-todo-description")).toEqual(["Call Ana today", "Send the deck"]);
    expect(text(".meetings-todo-status")).toEqual(["In Arbeit", "Fehlgeschlagen"]);
    expect(text(".meetings-todo-priority")).toEqual(["Niedrig", "Hoch"]);
    await act(async () => native.handlers.get("todo:removed")?.({ todoId: "a" }));
    expect(text(".meetings-todo-description")).toEqual(["Send the deck"]);

    // The meeting read again shows exactly its stored list, whatever the events had changed.
    await act(async () => native.handlers.get("todo:updated")?.({ todo: { ...changed, id: "y" }, sessionId: "m1" }));
    const stored: TodoItem[] = [{ id: "c", description: "Book the room", status: "pending", priority: "medium" }];
    act(() => view.root.render(<TodoList sessionId="m1" todos={stored} language="de" />));
    expect(text(".meetings-todo-description")).toEqual(["Book the room"]);
    expect(text(".meetings-todo-status")).toEqual(["Offen"]);
    expect(view.container.querySelectorAll(".meetings-todos")).toHaveLength(1);
  });

  it("groups the to-dos by file, attaches through the chooser, detaches and moves them by dragging", async () => {
    const grouped: TodoItem[] = [
      { id: "w", description: "Draft the deck", status: "pending", priority: "medium", attribution: "needs_file", groupKey: "deck.pptx" },
      { id: "f", description: "Fix the intro", status: "pending", priority: "high", attribution: "file", targetFiles: ["/docs/notes.docx"] },
      { id: "g", description: "Call Ana", status: "pending", priority: "low" },
    ];
    const native = fakeNative({ pick_file: "/docs/deck.pptx", reorder_todos: { success: false, error: "Storage error: IO error: denied" } });
    window.__QUORVIL_IPC__ = native.bridge;
    act(() => view.root.render(<TodoList sessionId="m1" todos={grouped} contextFiles={["/docs/notes.docx"]} language={null} />));
    const groupOf = (token: string) => view.container.querySelector(`[data-testid="todo-group-${token}"]`) as HTMLElement;
    expect(text(".todo-group-name")).toEqual(["notes.docx", "deck.pptx", "Unfiled"]);
    expect(text(".todo-group-folder")).toEqual(["/docs"]);
    expect(groupOf("F2").querySelector(".todo-group-note")?.textContent).toBe("not attached");
    expect(Array.from(groupOf("F1").querySelectorAll(".meetings-todo-description")).map((e) => e.textContent)).toEqual(["Fix the intro"]);

    await act(async () => (groupOf("F2").querySelector(".todo-group-attach") as HTMLElement).click());
    expect(native.calls.slice(-2)).toEqual([
      ["pick_file", {}],
      ["attach_file_to_todo_group", { params: { sessionId: "m1", groupKey: "deck.pptx", filePath: "/docs/deck.pptx" } }],
    ]);
    await act(async () => (groupOf("F1").querySelector(".todo-group-detach") as HTMLElement).click());
    expect(native.calls.at(-1)).toEqual(["detach_todo_group_file", { params: { sessionId: "m1", targetFiles: ["/docs/notes.docx"] } }]);

    const row = (id: string) => view.container.querySelector(`[data-testid="todo-row-${id}"]`) as HTMLElement;
    const drag = async (id: string, onto: HTMLElement) =>
      act(async () => {
        row(id).dispatchEvent(new Event("dragstart", { bubbles: true }));
        onto.dispatchEvent(new Event("dragover", { bubbles: true, cancelable: true }));
        onto.dispatchEvent(new Event("drop", { bubbles: true }));
      });
    await drag("g", groupOf("F1"));
    expect(native.calls.at(-1)).toEqual(["rebind_todo", { params: { sessionId: "m1", todoId: "g", targetFile: "/docs/notes.docx", orderedIds: ["w", "f", "g"] } }]);
    await drag("g", groupOf("F2"));
    expect(native.calls.at(-1)).toEqual(["move_todo_to_group", { params: { sessionId: "m1", todoId: "g", groupKey: "deck.pptx", orderedIds: ["w", "g", "f"] } }]);
    await drag("g", row("w"));
    expect(native.calls.at(-1)).toEqual(["reorder_todos", { params: { sessionId: "m1", orderedIds: ["g", "w", "f"] } }]);
    expect(text('[data-testid="todo-error"]')).toEqual(["Storage error: IO error: denied"]);
  });

  it("runs a to-do, follows its progress, shows a refusal on its row and offers Run again once it ended", async () => {
    let finish: (answer: unknown) => void = () => undefined;
    const native = fakeNative({
      execute_todo: () => new Promise((resolve) => (finish = resolve)),
      retry_todo: { success: false, error: "Task execution for this meeting is still running or stopping. Please wait before retrying." },
    });
    mount(native);
    const run = (id: string) => view.container.querySelector(`[data-testid="todo-run-${id}"]`) as HTMLButtonElement;
    expect([run("a").textContent, run("b").textContent]).toEqual(["Run", "Run again"]);

    await click('[data-testid="todo-run-a"]');
    expect(native.calls.at(-1)).toEqual(["execute_todo", { todoId: "a" }]);
    await act(async () => native.handlers.get("todo:status")?.({ todoId: "a", status: "executing", sessionId: "m1" }));
    expect(text('[data-testid="todo-row-a"] .meetings-todo-status')).toEqual(["In progress"]);
    // One to-do of a meeting runs at a time.
    expect(run("b").disabled).toBe(true);
    await act(async () => {
      native.handlers.get("todo:status")?.({ todoId: "a", status: "failed", error: "Opencode execution failed: down", sessionId: "m1" });
      finish({ success: false, error: "Opencode execution failed: down" });
    });
    expect(text('[data-testid="todo-row-error-a"]')).toEqual(["Opencode execution failed: down"]);
    expect(run("a").textContent).toBe("Run again");

    await click('[data-testid="todo-run-b"]');
    expect(native.calls.at(-1)).toEqual(["retry_todo", { todoId: "b" }]);
    expect(text('[data-testid="todo-row-error-b"]')).toEqual([
      "Task execution for this meeting is still running or stopping. Please wait before retrying.",
    ]);
    await act(async () => native.handlers.get("todo:status")?.({ todoId: "a", status: "completed", sessionId: "m1" }));
    expect(text('[data-testid="todo-row-error-a"]')).toEqual([]);
  });
  // Run names only the to-do, which the native side looks for in its current meeting: the
  // meeting shown becomes the current one first when another took its place.
  it.each([
    {
      case: "another meeting is current",
      current: { success: true, data: { id: "newer", state: "idle" } },
      load: { success: true, data: { id: "m1" } },
      calls: ["get_session", "load_session", "execute_todo"],
      error: [],
    },
    {
      case: "no meeting is current",
      current: { success: false, error: "No active session" },
      load: { success: true, data: { id: "m1" } },
      calls: ["get_session", "load_session", "execute_todo"],
      error: [],
    },
    {
      case: "the meeting shown is current",
      current: { success: true, data: { id: "m1", state: "ready" } },
      load: { success: true, data: { id: "m1" } },
      calls: ["get_session", "execute_todo"],
      error: [],
    },
    {
      case: "the meeting shown cannot be loaded",
      current: { success: true, data: { id: "newer", state: "recording" } },
      load: { success: false, error: "Invalid state transition from Recording to Idle" },
      calls: ["get_session", "load_session"],
      error: ["Invalid state transition from Recording to Idle"],
    },
  ])("runs the to-do of the meeting shown when $case", async ({ current, load, calls, error }) => {
    const native = fakeNative({ get_session: current, load_session: load });
    mount(native);
    await click('[data-testid="todo-run-a"]');
    expect(native.calls.map(([command]) => command)).toEqual(calls);
    expect(native.calls.filter(([command]) => command === "load_session")).toEqual(
      calls.includes("load_session") ? [["load_session", { sessionId: "m1" }]] : [],
    );
    expect(text('[data-testid="todo-error"]')).toEqual(error);
  });
  it("shows a failed run's sentence in the window's language, the file name and the agent's words as they came", async () => {
    const native = fakeNative();
    mount(native, "de");
    const cases: Array<[string, string]> = [
      [
        "Team list.docx was not modified — the edit did not reach the file.",
        "Team list.docx wurde nicht geändert – die Bearbeitung ist nicht in der Datei angekommen.",
      ],
      ["Opencode execution failed: relay down", "Ausführung durch den Agenten fehlgeschlagen: relay down"],
      ["Agent run failed: Run cancelled", "Agentenlauf fehlgeschlagen: Run cancelled"],
      ["Task execution for this meeting is still running", "Task execution for this meeting is still running"],
    ];
    for (const [error, shown] of cases) {
      await act(async () => native.handlers.get("todo:status")?.({ todoId: "a", status: "failed", error, sessionId: "m1" }));
      expect(text('[data-testid="todo-row-error-a"]')).toEqual([shown]);
    }
  });
});
