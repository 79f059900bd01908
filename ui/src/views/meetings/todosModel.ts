// A meeting's to-dos as the opened meeting lists them: the records of a loaded meeting or of a
// "todo:list" event read defensively, and the row each one shows.
export type TodoStatus = "pending" | "executing" | "completed" | "failed" | "skipped";
export type TodoPriority = "low" | "medium" | "high";

// Only what the list reads of a to-do; the native record carries more.
export interface TodoItem {
  id: string;
  description: string;
  status: TodoStatus;
  priority: TodoPriority;
  assignee?: string | null;
}

const STATUS_LABELS: Record<TodoStatus, string> = {
  pending: "To do",
  executing: "In progress",
  completed: "Done",
  failed: "Failed",
  skipped: "Skipped",
};

const PRIORITY_LABELS: Record<TodoPriority, string> = { low: "Low", medium: "Medium", high: "High" };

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
    const { id, description, status, priority, assignee } = element;
    if (typeof id !== "string" || typeof description !== "string") continue;
    if (typeof status !== "string" || !(status in STATUS_LABELS)) continue;
    if (typeof priority !== "string" || !(priority in PRIORITY_LABELS)) continue;
    items.push({
      id,
      description,
      status: status as TodoStatus,
      priority: priority as TodoPriority,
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

export function todoRows(items: TodoItem[]): TodoRow[] {
  return items.map((item) => ({
    id: item.id,
    description: item.description.trim(),
    assignee: item.assignee?.trim().replace(/^@/, "") ?? "",
    priority: PRIORITY_LABELS[item.priority],
    status: STATUS_LABELS[item.status],
    done: item.status === "completed" || item.status === "skipped",
  }));
}
