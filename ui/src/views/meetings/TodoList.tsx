// The opened meeting's to-dos, editable and grouped by the file they work on: a to-do is added
// with its description and an optional task type, edited in place (description, priority,
// task type), skipped, removed, or the whole list cleared (the last two confirmed first), and
// moved between the groups (TodoGroups), and run by the agent one at a time or together
// (TodoRunBar), or the ticked ones handed off to a desktop agent app (HandoffDialog). The rows
// follow the to-do events of the meeting; a command that fails shows its text under the list.
import { useEffect, useState, type FormEvent, type ReactNode } from "react";
import { isRunnable } from "./agentRun";
import { translate } from "../../i18n/catalogs";
import { errorText, listen, type Unlisten } from "../../ipc/bridge";
import type { Envelope } from "./meetingsApi";
import { HandoffDialog } from "./HandoffDialog";
import { TodoGroups, type RowDrag } from "./TodoGroups";
import { TodoRunBar, useAgentRun } from "./TodoRunBar";
import {
  addTodo,
  clearTodos,
  executeTodo,
  removeTodo,
  retryTodo,
  skipTodo,
  takeMeeting,
  updateTodo,
  type TodoFieldUpdates,
} from "./todosApi";
import {
  canRun,
  isTodoStatus,
  ranBefore,
  PRIORITIES,
  runFailureText,
  TASK_TYPES,
  todoItem,
  todoRows,
  withStatus,
  type TodoRow,
  withTodo,
  type TaskType,
  type TodoItem,
  type TodoPriority,
} from "./todosModel";
import "./todoList.css";

type Translate = (path: string, values?: Record<string, string>) => string;
type Confirming = { kind: "remove"; id: string; description: string } | { kind: "clear" } | null;

const NO_TODOS: TodoItem[] = [];

// Keeps the shown list in step with the meeting's to-do events.
function useTodoEvents(sessionId: string, setItems: (change: (items: TodoItem[]) => TodoItem[]) => void) {
  useEffect(() => {
    let gone = false;
    const stops: Unlisten[] = [];
    const keep = (stop: Unlisten) => (gone ? stop() : stops.push(stop));
    const follow = (event: string, handle: (payload: Record<string, unknown>) => void) =>
      listen(event, (payload) => {
        if (payload && typeof payload === "object") handle(payload as Record<string, unknown>);
      })
        .then(keep)
        .catch((error) => console.warn("to-do events unavailable", event, errorText(error)));
    follow("todo:updated", ({ todo, sessionId: of }) => {
      const item = of === sessionId ? todoItem(todo) : null;
      if (item) setItems((items) => withTodo(items, item));
    });
    // Removals name no meeting: they are the current meeting's, the one opened here.
    follow("todo:removed", ({ todoId }) => {
      if (typeof todoId === "string") setItems((items) => items.filter((item) => item.id !== todoId));
    });
    follow("todo:status", ({ todoId, status, error, sessionId: of }) => {
      if (of === sessionId && typeof todoId === "string" && isTodoStatus(status)) {
        setItems((items) => withStatus(items, todoId, status, typeof error === "string" ? error : undefined));
      }
    });
    return () => {
      gone = true;
      stops.forEach((stop) => stop());
    };
  }, [sessionId, setItems]);
}

const NO_FILES: string[] = [];

export function TodoList(props: {
  sessionId: string;
  todos?: TodoItem[];
  contextFiles?: string[];
  language: string | null;
  headAction?: ReactNode; // shown beside the heading
}) {
  const { sessionId, todos = NO_TODOS, contextFiles = NO_FILES, language } = props;
  const t: Translate = (path, values) => translate(language, `todoItem.${path}`, values);
  const [items, setItems] = useState(todos);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [editing, setEditing] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<Confirming>(null);
  const [opened, setOpened] = useState(false);
  const [handingOff, setHandingOff] = useState<Array<{ id: string; description: string }> | null>(null);
  // The to-dos ticked: the runnable ones for a run of their own, any of them for a hand-off.
  const [picks, setPicks] = useState<ReadonlySet<string>>(new Set());
  // A meeting read again brings its stored list, which replaces the shown one at once.
  const [given, setGiven] = useState(todos);
  if (given !== todos) {
    setGiven(todos);
    setItems(todos);
  }
  useTodoEvents(sessionId, setItems);
  const agentRun = useAgentRun(sessionId, setError);

  // Runs one command; its failure, answered or rejected, is shown under the list.
  async function attempt<T>(work: () => Promise<Envelope<T>>, done: (data: T | undefined) => void): Promise<boolean> {
    setBusy(true);
    setError(null);
    try {
      const envelope = await work();
      if (envelope.success) done(envelope.data);
      else setError(envelope.error ?? "The command failed");
      return envelope.success;
    } catch (failure) {
      setError(errorText(failure));
      return false;
    } finally {
      setBusy(false);
    }
  }
  const answered = (data: unknown) => {
    const item = todoItem(data);
    if (item) setItems((current) => withTodo(current, item));
  };

  // The agent carries the to-do out, on this meeting's to-dos whichever meeting is current;
  // the meeting runs one to-do at a time. A refusal that leaves the to-do as it was is shown
  // on its row.
  const running = agentRun.active || items.some((item) => item.status === "executing");
  const run = async (item: TodoItem) => {
    setBusy(true);
    setError(null);
    try {
      await takeMeeting(sessionId);
      const envelope = await (ranBefore(item) ? retryTodo(item.id) : executeTodo(item.id));
      if (!envelope.success) {
        const text = envelope.error ?? "The to-do could not run";
        setItems((current) => current.map((shown) => (shown.id === item.id ? { ...shown, error: text } : shown)));
      }
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const confirm = () => {
    const asked = confirming;
    setConfirming(null);
    if (asked?.kind === "remove") {
      void attempt(() => removeTodo(asked.id), () => setItems((current) => current.filter((item) => item.id !== asked.id)));
    } else if (asked?.kind === "clear") {
      void attempt(clearTodos, () => setItems([]));
    }
  };

  const runnable = items.filter(isRunnable);
  const picked = runnable.filter((item) => picks.has(item.id)).map((item) => item.id);
  const pickedForHandoff = items.filter((item) => picks.has(item.id));
  const pick = (id: string, on: boolean) =>
    setPicks((current) => {
      const next = new Set(current);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });
  const startRun = (todoIds?: string[]) => {
    setPicks(new Set());
    void agentRun.start(todoIds);
  };

  const renderRow = (row: TodoRow, item: TodoItem, key: string, drag: RowDrag) => (
    <li
      key={key}
      {...drag}
      className={row.done ? "meetings-todo done" : "meetings-todo"}
      data-todo-id={row.id}
      data-testid={`todo-row-${row.id}`}>
      {editing === row.id ? (
        <EditTodo
          t={t}
          item={item}
          busy={busy}
          onCancel={() => setEditing(null)}
          onSave={(updates) =>
            attempt(() => updateTodo(sessionId, row.id, updates), (data) => {
              answered(data);
              setEditing(null);
            })
          }
        />
      ) : (
        <>
          <input
            type="checkbox"
            className="todo-pick"
            data-testid={`todo-pick-${row.id}`}
            aria-label={t("pick")}
            disabled={running}
            checked={picks.has(row.id)}
            onChange={(event) => pick(row.id, event.target.checked)}
          />
          <span className="meetings-todo-description">{row.description}</span>
          <span className="meetings-todo-meta">
            {row.assignee ? <span className="meetings-todo-assignee">{row.assignee}</span> : null}
            <span className="meetings-todo-priority">{row.priority}</span>
            <span className="meetings-todo-status">{row.status}</span>
            {item.taskType && item.taskType !== "general" ? (
              <span className="todo-type">{t(item.taskType)}</span>
            ) : null}
          </span>
          <span className="todo-actions">
            <button
              type="button"
              className="todo-run"
              data-testid={`todo-run-${row.id}`}
              disabled={busy || running || !canRun(item)}
              onClick={() => void run(item)}>
              {ranBefore(item) ? t("runAgain") : t("run")}
            </button>
            <button type="button" className="todo-edit" disabled={busy} onClick={() => setEditing(row.id)}>
              {t("edit")}
            </button>
            <button
              type="button"
              className="todo-skip"
              disabled={busy || item.status === "skipped"}
              onClick={() =>
                void attempt(() => skipTodo(row.id), () => setItems((current) => withStatus(current, row.id, "skipped")))
              }>
              {t("skip")}
            </button>
            <button
              type="button"
              className="todo-remove"
              disabled={busy}
              onClick={() => setConfirming({ kind: "remove", id: row.id, description: row.description })}>
              {t("remove")}
            </button>
          </span>
          {item.error ? (
            <span className="todo-row-error" role="alert" data-testid={`todo-row-error-${row.id}`}>
              {runFailureText(item.error, t)}
            </span>
          ) : null}
        </>
      )}
    </li>
  );

  const rows = todoRows(items, t);
  // A meeting without to-dos shows one line, so its transcript keeps its place.
  const adding = opened || rows.length > 0;
  return (
    <section className="meetings-todos" aria-label={t("heading")}>
      <div className="todo-head">
        <h2>{t("heading")}</h2>
        {rows.length === 0 ? <span className="muted todo-none">{t("none")}</span> : null}
        {adding ? null : (
          <button type="button" className="todo-add-open" onClick={() => setOpened(true)}>
            {t("newTodo")}
          </button>
        )}
        {props.headAction}
      </div>
      {adding ? (
        <AddTodo t={t} busy={busy} onAdd={(description, type) => attempt(() => addTodo(sessionId, description, type), answered)} />
      ) : null}
      {rows.length > 0 || agentRun.run ? (
        <TodoRunBar
          t={t}
          run={agentRun.run}
          canStart={!busy && !running}
          runnable={runnable.length}
          picked={picked}
          onStart={startRun}
          onApprove={() => {
            setPicks(new Set());
            void agentRun.approve();
          }}
          onCancel={() => void agentRun.cancel()}
        />
      ) : null}
      {pickedForHandoff.length > 0 ? (
        <button
          type="button"
          className="todo-handoff"
          data-testid="todo-handoff"
          disabled={busy || handingOff !== null}
          onClick={() => setHandingOff(pickedForHandoff.map(({ id, description }) => ({ id, description })))}>
          {t("handoff.start", { count: String(pickedForHandoff.length) })}
        </button>
      ) : null}
      {handingOff ? (
        <HandoffDialog sessionId={sessionId} todos={handingOff} t={t} onClose={() => setHandingOff(null)} />
      ) : null}
      {rows.length > 0 ? (
        <TodoGroups
          sessionId={sessionId}
          items={items}
          attached={contextFiles}
          t={t}
          busy={busy}
          attempt={attempt}
          fail={setError}
          row={(item, i, key, drag) => renderRow(rows[i], item, key, drag)}
        />
      ) : null}
      {rows.length > 0 ? (
        <button type="button" className="todo-clear" disabled={busy} onClick={() => setConfirming({ kind: "clear" })}>
          {t("clearAll")}
        </button>
      ) : null}
      {confirming ? (
        <div className="todo-confirm" role="alertdialog" data-testid="todo-confirm">
          <span>
            {confirming.kind === "remove"
              ? t("confirmRemove", { description: confirming.description })
              : t("confirmClear")}
          </span>
          <button type="button" className="todo-confirm-yes" onClick={confirm}>
            {t("confirm")}
          </button>
          <button type="button" className="todo-confirm-no" onClick={() => setConfirming(null)}>
            {t("cancel")}
          </button>
        </div>
      ) : null}
      {error ? (
        <p className="todo-error" role="alert" data-testid="todo-error">
          {error}
        </p>
      ) : null}
    </section>
  );
}

// The field keeps its text when the addition fails, for another try.
function AddTodo(props: { t: Translate; busy: boolean; onAdd: (d: string, type: TaskType | null) => Promise<boolean> }) {
  const { t, busy, onAdd } = props;
  const [description, setDescription] = useState("");
  const [type, setType] = useState<TaskType | "">("");
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!description.trim()) return;
    void onAdd(description.trim(), type || null).then((added) => {
      if (!added) return;
      setDescription("");
      setType("");
    });
  };
  return (
    <form className="todo-add" onSubmit={submit}>
      <input
        className="todo-add-description"
        aria-label={t("description")}
        placeholder={t("newTodo")}
        value={description}
        onChange={(event) => setDescription(event.target.value)}
      />
      <select
        className="todo-add-type"
        aria-label={t("taskType")}
        value={type}
        onChange={(event) => setType(event.target.value as TaskType | "")}>
        <option value="">{t("taskType")}</option>
        {TASK_TYPES.map((value) => (
          <option key={value} value={value}>
            {t(value)}
          </option>
        ))}
      </select>
      <button type="submit" className="todo-add-submit" disabled={busy || !description.trim()}>
        {t("add")}
      </button>
    </form>
  );
}

function EditTodo(props: {
  t: Translate;
  item: TodoItem;
  busy: boolean;
  onSave: (updates: TodoFieldUpdates) => Promise<boolean>;
  onCancel: () => void;
}) {
  const { t, item, busy } = props;
  const [description, setDescription] = useState(item.description);
  const [priority, setPriority] = useState<TodoPriority>(item.priority);
  const [type, setType] = useState<TaskType>(item.taskType ?? "general");
  const save = (event: FormEvent) => {
    event.preventDefault();
    const updates: TodoFieldUpdates = {};
    if (description !== item.description) updates.description = description;
    if (priority !== item.priority) updates.priority = priority;
    if (type !== (item.taskType ?? "general")) updates.taskType = type;
    void props.onSave(updates);
  };
  return (
    <form className="todo-edit-form" onSubmit={save}>
      <input
        className="todo-edit-description"
        aria-label={t("description")}
        value={description}
        onChange={(event) => setDescription(event.target.value)}
      />
      <select
        className="todo-edit-priority"
        aria-label={t("priority")}
        value={priority}
        onChange={(event) => setPriority(event.target.value as TodoPriority)}>
        {PRIORITIES.map((value) => (
          <option key={value} value={value}>
            {t(value)}
          </option>
        ))}
      </select>
      <select
        className="todo-edit-type"
        aria-label={t("taskType")}
        value={type}
        onChange={(event) => setType(event.target.value as TaskType)}>
        {TASK_TYPES.map((value) => (
          <option key={value} value={value}>
            {t(value)}
          </option>
        ))}
      </select>
      <button type="submit" className="todo-edit-save" disabled={busy}>
        {t("save")}
      </button>
      <button type="button" className="todo-edit-cancel" onClick={props.onCancel}>
        {t("cancel")}
      </button>
    </form>
  );
}
