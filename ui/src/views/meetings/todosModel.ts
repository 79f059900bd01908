// A meeting's to-dos as the opened meeting lists them: the records of a loaded meeting or of a
// "todo:list" event read defensively, and the row each one shows.
import { meetingsText } from "./meetingsText";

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

const STATUSES: readonly string[] = ["pending", "executing", "completed", "failed", "skipped"];
const PRIORITIES: readonly string[] = ["low", "medium", "high"];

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
    if (typeof status !== "string" || !STATUSES.includes(status)) continue;
    if (typeof priority !== "string" || !PRIORITIES.includes(priority)) continue;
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

// Priority and status are shown in `language` (English when none is chosen).
export function todoRows(items: TodoItem[], language: string | null = null): TodoRow[] {
  const t = meetingsText(language);
  return items.map((item) => ({
    id: item.id,
    description: item.description.trim(),
    assignee: item.assignee?.trim().replace(/^@/, "") ?? "",
    priority: t(`priority.${item.priority}`),
    status: t(`todoStatus.${item.status}`),
    done: item.status === "completed" || item.status === "skipped",
  }));
}
