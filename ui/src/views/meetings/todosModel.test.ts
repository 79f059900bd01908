import { describe, expect, it } from "vitest";
import { translate } from "../../i18n/catalogs";
import type { LoadedSession } from "./meetingsApi";
import { initialMeetingsState, meetingsReducer, type MeetingsAction, type MeetingsState } from "./meetingsModel";
import { todoItems, todoRows } from "./todosModel";

const todo = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  description: `Task ${id}`,
  status: "pending",
  priority: "medium",
  taskType: "general",
  createdAt: "2026-03-01T10:00:00Z",
  ...extra,
});

function meeting(id: string, todos: unknown): LoadedSession {
  return {
    id,
    name: id,
    state: "ready",
    createdAt: "2026-03-01T10:00:00+01:00",
    updatedAt: "2026-03-01T10:00:00+01:00",
    transcript: [],
    contextFiles: [],
    todos: todos as LoadedSession["todos"],
  };
}

function run(...actions: MeetingsAction[]): MeetingsState {
  return actions.reduce(meetingsReducer, initialMeetingsState);
}

const shownTodos = (state: MeetingsState) => (state.open.status === "open" ? state.open.meeting.todos : undefined);

describe("to-do list", () => {
  it("reads the to-dos of a list and leaves out what is not one", () => {
    expect(todoItems(null)).toBeNull();
    expect(todoItems({ todos: [] })).toBeNull();
    expect(todoItems([])).toEqual([]);
    expect(
      todoItems([
        todo("a", { assignee: "Bo" }),
        todo("b", { assignee: null, status: "completed", priority: "high" }),
        { id: "no description", status: "pending", priority: "low" },
        todo("c", { status: "archived" }),
        todo("d", { priority: "urgent" }),
        "text",
        null,
      ]),
    ).toEqual([
      { id: "a", description: "Task a", status: "pending", priority: "medium", taskType: "general", assignee: "Bo" },
      { id: "b", description: "Task b", status: "completed", priority: "high", taskType: "general", assignee: null },
    ]);
  });

  it("shows each to-do's description, assignee, priority and status", () => {
    const items = todoItems([
      todo("a", { description: "  Call the vendor ", assignee: "@Bo " }),
      todo("b", { status: "executing", priority: "low" }),
      todo("c", { status: "skipped", priority: "high", assignee: " " }),
      todo("d", { status: "failed" }),
    ])!;
    const label = (language: string) => (key: string) => translate(language, `todoItem.${key}`);
    expect(todoRows(items, label("en"))).toEqual([
      { id: "a", description: "Call the vendor", assignee: "Bo", priority: "Medium", status: "To do", done: false },
      { id: "b", description: "Task b", assignee: "", priority: "Low", status: "In progress", done: false },
      { id: "c", description: "Task c", assignee: "", priority: "High", status: "Skipped", done: true },
      { id: "d", description: "Task d", assignee: "", priority: "Medium", status: "Failed", done: false },
    ]);
    const completed = todoItems([todo("e", { status: "completed" })])!;
    expect(todoRows(completed, label("fr"))[0]).toMatchObject({ priority: "Moyenne", status: "Terminée", done: true });
  });

  it("opens a meeting with its to-dos and follows a new list for it only", () => {
    const opened = run(
      { type: "openStarted", id: "m1" },
      { type: "openLoaded", id: "m1", meeting: meeting("m1", [todo("a"), { broken: true }]) },
    );
    expect(shownTodos(opened)?.map((item) => item.id)).toEqual(["a"]);
    // A meeting answered without to-dos shows none.
    expect(shownTodos(run({ type: "openStarted", id: "m2" }, { type: "openLoaded", id: "m2", meeting: meeting("m2", undefined) }))).toEqual([]);

    const refreshed = meetingsReducer(opened, { type: "todosRefreshed", id: "m1", todos: [todo("b"), todo("c")] });
    expect(shownTodos(refreshed)?.map((item) => item.id)).toEqual(["b", "c"]);
    expect(meetingsReducer(refreshed, { type: "todosRefreshed", id: "other", todos: [] })).toBe(refreshed);
    expect(meetingsReducer(refreshed, { type: "todosRefreshed", id: "m1", todos: "not a list" })).toBe(refreshed);
    expect(shownTodos(meetingsReducer(refreshed, { type: "todosRefreshed", id: "m1", todos: [] }))).toEqual([]);
    // A list arriving after the meeting was closed is dropped.
    const closed = meetingsReducer(refreshed, { type: "closed" });
    expect(meetingsReducer(closed, { type: "todosRefreshed", id: "m1", todos: [todo("z")] })).toBe(closed);
  });
});
