import { act } from "react";
import { describe, expect, it } from "vitest";
import { installFakeNative, type Answer } from "../../testing/fakeNative";
import { mountEachTest } from "../../testing/mount";
import { isRunnable } from "./agentRun";
import { TodoList } from "./TodoList";
import type { TodoItem } from "./todosModel";

const GATE = "Task execution for this meeting is still running or stopping. Please wait before retrying.";

const view = mountEachTest();
const el = (testid: string) => view.container.querySelector(`[data-testid="${testid}"]`) as HTMLElement | null;
const button = (testid: string) => el(testid) as HTMLButtonElement;
const click = (testid: string) => act(async () => button(testid).click());
const statusText = () => el("todo-run-status")?.textContent ?? null;

const todo = (id: string, extra: Partial<TodoItem> = {}): TodoItem => ({
  id,
  description: `Task ${id}`,
  status: "pending",
  priority: "medium",
  targetFiles: ["/docs/report.txt"],
  attribution: "file",
  ...extra,
});

// A start command whose answer the test gives when it wants, after events if it likes.
function heldStart() {
  let answer: (value: unknown) => void = () => undefined;
  let fail: (text: string) => void = () => undefined;
  const start: Answer = () =>
    new Promise((resolve, reject) => {
      answer = resolve;
      fail = reject;
    });
  return { start, answer: (value: unknown) => act(async () => answer(value)), fail: (text: string) => act(async () => fail(text)) };
}

function mount(todos: TodoItem[], answers: Record<string, Answer> = {}) {
  const native = installFakeNative("chatbot", { cancel_run: () => null, execute_todo: () => ({ success: true, data: null }), ...answers });
  act(() => view.root.render(<TodoList sessionId="m1" todos={todos} language={null} />));
  const status = (state: string, extra: Record<string, unknown> = {}) =>
    native.emit("run:status", { runId: "r1", sessionId: "m1", state, ...extra });
  return { native, status };
}

describe("TodoRunBar", () => {
  it("counts as runnable what the native side would queue", () => {
    const cases: Array<[Partial<TodoItem>, boolean]> = [
      [{}, true],
      [{ status: "failed" }, true],
      [{ targetFiles: undefined, createsNewFile: true, attribution: "new_file" }, true],
      [{ attribution: undefined }, true],
      [{ attribution: "needs_file" }, false],
      [{ targetFiles: [] }, false],
      [{ targetFiles: undefined }, false],
      [{ status: "completed" }, false],
      [{ status: "executing" }, false],
      [{ status: "skipped" }, false],
    ];
    for (const [extra, runnable] of cases) expect(isRunnable(todo("t", extra)), JSON.stringify(extra)).toBe(runnable);
  });

  it("offers Run all only when a to-do can run", async () => {
    mount([todo("a", { status: "completed" }), todo("b", { attribution: "needs_file" })]);
    expect(button("todo-run-all").disabled).toBe(true);
    // Any to-do can be ticked for a hand-off; a run takes none of these.
    await act(async () => button("todo-pick-a").click());
    expect(el("todo-run-selected")).toBeNull();
    expect(button("todo-handoff").textContent).toBe("Hand off (1)");
    act(() => view.root.render(<TodoList sessionId="m1" todos={[todo("a", { status: "failed" })]} language={null} />));
    expect(button("todo-run-all").disabled).toBe(false);
    expect(statusText()).toBeNull();
  });

  it("runs all, follows the run and its rows, cancels it and shows the counts", async () => {
    const held = heldStart();
    const { native, status } = mount([todo("a"), todo("b"), todo("c", { status: "completed" })], { start_agent_run: held.start });
    await click("todo-run-all");
    expect(native.calls.at(-1)).toEqual(["start_agent_run", { params: { sessionId: "m1" } }]);
    expect(statusText()).toBe("Starting the run…");
    expect(button("todo-run-all").disabled).toBe(true);
    expect(button("todo-run-cancel").disabled).toBe(true);
    // The run is announced before its start command answers.
    await status("queued");
    await held.answer({ runId: "r1", todoCount: 2 });
    expect(statusText()).toBe("Queued…");
    await status("running");
    expect(statusText()).toBe("Running…");
    expect(button("todo-run-a").disabled).toBe(true);

    await native.emit("todo:status", { todoId: "a", status: "executing", sessionId: "m1" });
    await native.emit("todo:status", { todoId: "b", status: "executing", sessionId: "m1" });
    await native.emit("todo:updated", { todo: { ...todo("a"), status: "completed" }, sessionId: "m1" });
    const rowStatus = (id: string) => el(`todo-row-${id}`)?.querySelector(".meetings-todo-status")?.textContent;
    expect([rowStatus("a"), rowStatus("b")]).toEqual(["Done", "In progress"]);

    await click("todo-run-cancel");
    expect(native.calls.at(-1)).toEqual(["cancel_run", { runId: "r1" }]);
    expect(statusText()).toBe("Cancelling…");
    expect(button("todo-run-cancel").disabled).toBe(true);
    await status("running");
    expect(statusText()).toBe("Cancelling…");
    await native.emit("todo:status", { todoId: "b", status: "pending", sessionId: "m1" });
    await status("cancelled", { succeeded: 2, failed: 0 });
    expect(statusText()).toBe("Run cancelled: 2 done, 0 failed");
    expect(el("todo-run-cancel")).toBeNull();
    expect(rowStatus("b")).toBe("To do");
    expect(button("todo-run-all").disabled).toBe(false);
  });

  it("shows how each run ended, also one started elsewhere, and only the meeting's own", async () => {
    const { native, status } = mount([todo("a")]);
    await native.emit("run:status", { runId: "r9", sessionId: "m2", state: "running" });
    expect(statusText()).toBeNull();
    const ends: Array<[string, Record<string, unknown>, string]> = [
      ["done", { succeeded: 3, failed: 0 }, "Run finished: 3 done, 0 failed"],
      ["error", { succeeded: 1, failed: 2 }, "Run ended with errors: 1 done, 2 failed"],
      ["cancelled", {}, "Run cancelled: 0 done, 0 failed"],
    ];
    for (const [state, counts, shown] of ends) {
      await status("queued");
      expect(button("todo-run-cancel").disabled).toBe(false);
      await status(state, counts);
      expect(statusText()).toBe(shown);
      expect(el("todo-run-cancel")).toBeNull();
    }
  });

  it("runs the ticked to-dos in list order and keeps a run that ended before its answer", async () => {
    const held = heldStart();
    const { native, status } = mount([todo("a"), todo("b", { status: "completed" }), todo("c", { status: "failed" })], {
      start_agent_run: held.start,
    });
    expect(el("todo-run-selected")).toBeNull();
    for (const id of ["c", "b", "a"]) await act(async () => button(`todo-pick-${id}`).click());
    expect(button("todo-run-selected").textContent).toBe("Run selected (2)");
    await click("todo-run-selected");
    expect(native.calls.at(-1)).toEqual(["start_agent_run", { params: { sessionId: "m1", todoIds: ["a", "c"] } }]);
    expect(el("todo-run-selected")).toBeNull();
    await status("queued");
    await status("running");
    await status("done", { succeeded: 3, failed: 0 });
    await held.answer({ runId: "r1", todoCount: 2 });
    expect(statusText()).toBe("Run finished: 3 done, 0 failed");
  });

  it("shows a refused start or cancel in the panel", async () => {
    const held = heldStart();
    const { status } = mount([todo("a")], { start_agent_run: held.start, cancel_run: () => Promise.reject("Run registry unavailable") });
    await click("todo-run-all");
    await held.fail(GATE);
    expect(el("todo-error")?.textContent).toBe(GATE);
    expect(statusText()).toBeNull();
    expect(button("todo-run-all").disabled).toBe(false);

    await status("running");
    await click("todo-run-cancel");
    expect(el("todo-error")?.textContent).toBe("Run registry unavailable");
    expect(statusText()).toBe("Running…");
    expect(button("todo-run-cancel").disabled).toBe(false);
  });

  it("approves the runnable to-dos from the chat, only while no run works, and shows a refusal", async () => {
    const refusal = { success: false, error: "No to-dos to execute." };
    const started = { success: true, data: { success: true, message: "Agent run started: r1", modifiedFiles: [], editPlanId: "" } };
    let answer: unknown = refusal;
    const { native, status } = mount([todo("a", { status: "completed" })], { approve_and_execute: () => answer });
    expect(button("todo-approve-execute").disabled).toBe(true);
    act(() => view.root.render(<TodoList sessionId="m1" todos={[todo("a")]} language={null} />));
    expect(button("todo-approve-execute").disabled).toBe(false);

    await click("todo-approve-execute");
    expect(native.calls.at(-1)).toEqual(["approve_and_execute", { params: { sessionId: "m1" } }]);
    expect(el("todo-error")?.textContent).toBe(refusal.error);
    expect(statusText()).toBeNull();
    expect(button("todo-approve-execute").disabled).toBe(false);

    answer = started;
    await click("todo-approve-execute");
    expect(el("todo-error")).toBeNull();
    expect(statusText()).toBe("Starting the run…");
    expect(button("todo-approve-execute").disabled).toBe(true);
    await status("running");
    expect(button("todo-approve-execute").disabled).toBe(true);
    expect(button("todo-run-cancel").disabled).toBe(false);
    await status("done", { succeeded: 1, failed: 0 });
    expect(statusText()).toBe("Run finished: 1 done, 0 failed");
    expect(button("todo-approve-execute").disabled).toBe(false);
  });
});
