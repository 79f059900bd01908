// The to-do commands of the opened meeting. Each resolves with the envelope; a failure inside
// the command (the meeting is no longer current, the change could not be saved and was
// undone, ...) comes back as `success` false with its text.
import { invoke } from "../../ipc/bridge";
import type { Envelope } from "./meetingsApi";
import type { TaskType, TodoPriority } from "./todosModel";

export interface TodoFieldUpdates {
  description?: string;
  priority?: TodoPriority;
  taskType?: TaskType;
}

export const addTodo = (sessionId: string, description: string, taskType: TaskType | null) =>
  invoke<Envelope<unknown>>("add_todo", { request: { sessionId, description, taskType } });
export const updateTodo = (sessionId: string, todoId: string, updates: TodoFieldUpdates) =>
  invoke<Envelope<unknown>>("update_todo", { request: { todoId, updates, sessionId } });
export const removeTodo = (todoId: string) => invoke<Envelope<null>>("remove_todo", { request: { todoId } });
export const clearTodos = () => invoke<Envelope<null>>("clear_todos");
export const skipTodo = (todoId: string) => invoke<Envelope<null>>("skip_todo", { todoId });
