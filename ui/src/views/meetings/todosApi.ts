// The to-do commands of the opened meeting. Each resolves with the envelope; a failure inside
// the command (the meeting is no longer current, the change could not be saved and was
// undone, ...) comes back as `success` false with its text.
import { invoke } from "../../ipc/bridge";
import { getSession, loadSession, unwrap, type Envelope } from "./meetingsApi";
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
// The commands naming only a to-do act on the program's current meeting. Another meeting may
// have become current while this one was shown (a recording made in incognito mode, a new
// meeting from the widget's menu): the meeting shown is loaded again first, which makes it the
// current one. Rejects with the load's failure.
export async function takeMeeting(sessionId: string): Promise<void> {
  const now = await getSession().catch(() => null);
  if (now?.success && now.data?.id === sessionId) return;
  unwrap(await loadSession(sessionId));
}
// Hands the to-do to the agent and resolves when its run has ended; progress comes as
// "todo:status" events.
export const executeTodo = (todoId: string) => invoke<Envelope<null>>("execute_todo", { todoId });
export const retryTodo = (todoId: string) => invoke<Envelope<null>>("retry_todo", { todoId });
export const skipTodo = (todoId: string) => invoke<Envelope<null>>("skip_todo", { todoId });
// Replaces the meeting's to-dos and tasks for people by a model's fresh plan; resolves when the
// new lists are saved (they come as "todo:list", the summary as "notes:produced").
export const recorrectTodos = (sessionId: string) => invoke<Envelope<null>>("recorrect_todos", { sessionId });

// Starts a run over the meeting's to-dos, the ones named in their order or, without ids, every
// runnable one, and answers as soon as it is queued; a refusal rejects with its text. The run
// reports itself through "run:status" and each to-do through "todo:status".
export const startAgentRun = (sessionId: string, todoIds?: string[]) =>
  invoke<{ runId: string; todoCount: number }>("start_agent_run", { params: todoIds ? { sessionId, todoIds } : { sessionId } });
// The chat's approval: a run over every runnable to-do of the meeting. The envelope carries a
// refusal's text ("No to-dos to execute.", a run already working, ...); the run itself reports
// through "run:status" like any other.
export interface ApprovalAnswer {
  success: boolean;
  message: string;
  modifiedFiles: string[];
  editPlanId: string;
}
export const approveAndExecute = (sessionId: string) =>
  invoke<Envelope<ApprovalAnswer>>("approve_and_execute", { params: { sessionId } });
// Asks the run to stop; its end still comes as "run:status".
export const cancelRun = (runId: string) => invoke<null>("cancel_run", { runId });

// The grouping commands; `orderedIds` carries the list's new order with the change.
export const attachFileToTodoGroup = (sessionId: string, groupKey: string, filePath: string) =>
  invoke<Envelope<{ bound: number }>>("attach_file_to_todo_group", { params: { sessionId, groupKey, filePath } });
export const detachTodoGroupFile = (sessionId: string, targetFiles: string[]) =>
  invoke<Envelope<null>>("detach_todo_group_file", { params: { sessionId, targetFiles } });
export const moveTodoToGroup = (sessionId: string, todoId: string, groupKey: string, orderedIds: string[]) =>
  invoke<Envelope<null>>("move_todo_to_group", { params: { sessionId, todoId, groupKey, orderedIds } });
export const rebindTodo = (sessionId: string, todoId: string, targetFile: string, orderedIds: string[]) =>
  invoke<Envelope<null>>("rebind_todo", { params: { sessionId, todoId, targetFile, orderedIds } });
export const reorderTodos = (sessionId: string, orderedIds: string[]) =>
  invoke<Envelope<null>>("reorder_todos", { params: { sessionId, orderedIds } });
// The chosen file's path, or null when the chooser was closed.
export const pickFile = () => invoke<string | null>("pick_file");
