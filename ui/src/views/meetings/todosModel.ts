// A meeting's to-dos as the opened meeting lists them: the records of a loaded meeting or of a
// "todo:list" event read defensively, and the row each one shows.
export type TodoStatus = "pending" | "executing" | "completed" | "failed" | "skipped";
export type TodoPriority = "low" | "medium" | "high";
export type TaskType = "ppt" | "doc" | "excel" | "code" | "general";

export const TASK_TYPES: readonly TaskType[] = ["general", "doc", "ppt", "excel", "code"];
export const PRIORITIES: readonly TodoPriority[] = ["low", "medium", "high"];

// Mirrors the native `IpcTodoItem` as far as the list reads and edits it; the native record
// carries more (target files, groups, run results).
export interface TodoItem {
  id: string;
  description: string;
  status: TodoStatus;
  priority: TodoPriority;
  taskType?: TaskType;
  assignee?: string | null;
}

const STATUSES: readonly TodoStatus[] = ["pending", "executing", "completed", "failed", "skipped"];

function isRecord(value: unknown): value is Record<string, unknown> {
  return !!value && typeof value === "object" && !Array.isArray(value);
}

// The to-dos of a JSON array, in order; an element that is not a to-do (no id or description,
// an unknown status or priority) is left out. Null when the value is no array.
export function todoItems(value: unknown): TodoItem[] | null {
  if (!Array.isArray(value)) return null;
  const items: TodoItem[] = [];
  for (const element of value) {
    if (!isRecord(element)) continue;
    const { id, description, status, priority, taskType, assignee } = element;
    if (typeof id !== "string" || typeof description !== "string") continue;
    if (!isTodoStatus(status)) continue;
    if (typeof priority !== "string" || !(PRIORITIES as readonly string[]).includes(priority)) continue;
    items.push({
      id,
      description,
      status,
      priority: priority as TodoPriority,
      ...(typeof taskType === "string" && (TASK_TYPES as readonly string[]).includes(taskType)
        ? { taskType: taskType as TaskType }
        : {}),
      assignee: typeof assignee === "string" ? assignee : null,
    });
  }
  return items;
}

export interface TodoRow {
  id: string;
  description: string;
  // Empty when nobody was named.
  assignee: string;
  priority: string;
  status: string;
  done: boolean;
}

// `label` gives the text of a key of the to-do list's catalog section: a priority ("high") or
// a status ("status.executing").
export function todoRows(items: TodoItem[], label: (key: string) => string): TodoRow[] {
  return items.map((item) => ({
    id: item.id,
    description: item.description.trim(),
    assignee: item.assignee?.trim().replace(/^@/, "") ?? "",
    priority: label(item.priority),
    status: label(`status.${item.status}`),
    done: item.status === "completed" || item.status === "skipped",
  }));
}

// One to-do of an event or a command's answer, or null when it is none.
export function todoItem(value: unknown): TodoItem | null {
  return todoItems([value])?.[0] ?? null;
}

// The list with the to-do put in place of the one of its id, or appended.
export function withTodo(items: TodoItem[], todo: TodoItem): TodoItem[] {
  const at = items.findIndex((item) => item.id === todo.id);
  if (at < 0) return [...items, todo];
  return items.map((item, i) => (i === at ? todo : item));
}

export function withStatus(items: TodoItem[], id: string, status: TodoStatus): TodoItem[] {
  return items.map((item) => (item.id === id ? { ...item, status } : item));
}

export function isTodoStatus(value: unknown): value is TodoStatus {
  return typeof value === "string" && (STATUSES as readonly string[]).includes(value);
}
