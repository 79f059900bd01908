// A meeting's to-dos as the opened meeting lists them: the records of a loaded meeting or of a
// "todo:list" event read defensively, and the row each one shows.
export type TodoStatus = "pending" | "executing" | "completed" | "failed" | "skipped";
export type TodoPriority = "low" | "medium" | "high";
export type TaskType = "ppt" | "doc" | "excel" | "code" | "general";

export const TASK_TYPES: readonly TaskType[] = ["general", "doc", "ppt", "excel", "code"];
export const PRIORITIES: readonly TodoPriority[] = ["low", "medium", "high"];

export type TodoAttribution = "file" | "needs_file" | "new_file" | "none";
const ATTRIBUTIONS: readonly TodoAttribution[] = ["file", "needs_file", "new_file", "none"];

// Mirrors the native `IpcTodoItem` as far as the list reads, edits and groups it; the native
// record carries more (run results, utterances).
export interface TodoItem {
  id: string;
  description: string;
  status: TodoStatus;
  priority: TodoPriority;
  taskType?: TaskType;
  assignee?: string | null;
  targetFiles?: string[];
  createsNewFile?: boolean;
  attribution?: TodoAttribution;
  groupKey?: string;
  // Why its last run failed, or why it could not run.
  error?: string;
}

// The filing fields of a record that has them, each only when well formed.
function filing(element: Record<string, unknown>): Partial<TodoItem> {
  const { targetFiles, createsNewFile, attribution, groupKey } = element;
  const out: Partial<TodoItem> = {};
  if (Array.isArray(targetFiles) && targetFiles.every((file) => typeof file === "string")) out.targetFiles = targetFiles;
  if (createsNewFile === true) out.createsNewFile = true;
  if (typeof attribution === "string" && (ATTRIBUTIONS as readonly string[]).includes(attribution)) {
    out.attribution = attribution as TodoAttribution;
  }
  if (typeof groupKey === "string") out.groupKey = groupKey;
  if (typeof element.error === "string" && element.error) out.error = element.error;
  return out;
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
      ...filing(element),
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

// The to-do with its new status; the error given replaces the one it had (none clears it).
export function withStatus(items: TodoItem[], id: string, status: TodoStatus, error?: string): TodoItem[] {
  return items.map((item) => {
    if (item.id !== id) return item;
    const { error: _old, ...rest } = item;
    return error ? { ...rest, status, error } : { ...rest, status };
  });
}

// A to-do the agent can be asked to carry out: it is not running and was not skipped. One
// that ran before (completed or failed) is run again.
export function canRun(item: TodoItem): boolean {
  return item.status !== "executing" && item.status !== "skipped";
}
export function ranBefore(item: TodoItem): boolean {
  return item.status === "completed" || item.status === "failed";
}

export function isTodoStatus(value: unknown): value is TodoStatus {
  return typeof value === "string" && (STATUSES as readonly string[]).includes(value);
}

// The failure texts the native side gives a to-do whose run failed, in the window's language;
// the file name and the agent's own words stay as they came. Any other text is shown as it is.
const RUN_FAILURES: ReadonlyArray<{ pattern: RegExp; key: string; value: string }> = [
  { pattern: /^(.+) was not modified — the edit did not reach the file\.$/s, key: "runFailure.notModified", value: "file" },
  { pattern: /^Opencode execution failed: (.*)$/s, key: "runFailure.execution", value: "detail" },
  { pattern: /^Agent run failed: (.*)$/s, key: "runFailure.run", value: "detail" },
];

export function runFailureText(error: string, t: (path: string, values?: Record<string, string>) => string): string {
  for (const { pattern, key, value } of RUN_FAILURES) {
    const found = pattern.exec(error);
    if (found) return t(key, { [value]: found[1] });
  }
  return error;
}
