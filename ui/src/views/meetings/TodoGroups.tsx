// The opened meeting's to-dos in their file groups. A to-do is dragged onto an attached file's
// group (it is bound to that file), onto a group that waits for a file (it waits there too) or
// onto another row (it takes that row's place in the list). A waiting group attaches a file
// chosen in the file chooser; a bound group detaches its file again. Every command's failure is
// shown by the list that runs it.
import { useRef, useState, type DragEvent, type HTMLAttributes, type ReactNode } from "react";
import type { Envelope } from "./meetingsApi";
import { detachableFiles, idsWithMoved, pathFileName, pathFolder, todoGroups, type TodoGroupView } from "./todoGroups";
import { attachFileToTodoGroup, detachTodoGroupFile, moveTodoToGroup, pickFile, rebindTodo, reorderTodos } from "./todosApi";
import type { TodoItem } from "./todosModel";

type Translate = (path: string, values?: Record<string, string>) => string;
type Attempt = <T>(work: () => Promise<Envelope<T>>, done: (data: T | undefined) => void) => Promise<boolean>;

interface Props {
  sessionId: string;
  items: TodoItem[];
  attached: string[];
  t: Translate;
  busy: boolean;
  attempt: Attempt;
  // Any failure outside a command's envelope (the chooser could not open).
  fail: (message: string) => void;
  // One row as a list item carrying `drag` (its drag handlers and drop highlight).
  row: (item: TodoItem, index: number, key: string, drag: RowDrag) => ReactNode;
}

export type RowDrag = HTMLAttributes<HTMLLIElement> & { "data-drop-target"?: boolean };

function groupTitle(group: TodoGroupView, t: Translate): { name: string; folder: string; note: string } {
  if (group.kind === "new") return { name: t("groups.newFile"), folder: "", note: "" };
  if (group.kind === "unfiled") return { name: t("groups.unfiled"), folder: "", note: "" };
  if (group.attached) return { name: pathFileName(group.path), folder: pathFolder(group.path), note: "" };
  const name = pathFileName(group.path);
  return { name: name || t("groups.anyFile"), folder: pathFolder(group.path), note: t("groups.notAttached") };
}

export function TodoGroups(props: Props) {
  const { sessionId, items, attached, t, busy, attempt } = props;
  // The dragged to-do's id; a ref, so that a drop right after its drag start already sees it.
  const dragged = useRef<string | null>(null);
  const setDragging = (id: string | null) => (dragged.current = id);
  const [over, setOver] = useState<string | null>(null);
  // The new-file and unfiled groups show only when they hold to-dos; a file group always does,
  // as a place to drop a to-do.
  const groups = todoGroups(items, attached).filter((group) => group.kind === "file" || group.members.length > 0);
  const done = () => undefined;

  const attach = async (group: TodoGroupView) => {
    let path: string | null;
    try {
      path = await pickFile();
    } catch (failure) {
      props.fail(failure instanceof Error ? failure.message : String(failure));
      return;
    }
    if (path) void attempt(() => attachFileToTodoGroup(sessionId, group.path, path), done);
  };
  // A to-do dropped onto a file group is bound to it or waits in it, and goes to its end.
  const dropOnGroup = (group: TodoGroupView) => {
    const moved = dragged.current;
    setDragging(null);
    setOver(null);
    if (!moved || group.kind !== "file") return;
    const last = group.members.length > 0 ? items[group.members[group.members.length - 1]] : null;
    const next = last ? items[items.indexOf(last) + 1] : null;
    const order = idsWithMoved(items, moved, next && next.id !== moved ? next.id : null);
    void attempt(
      () =>
        group.attached
          ? rebindTodo(sessionId, moved, group.path, order)
          : moveTodoToGroup(sessionId, moved, group.path, order),
      done,
    );
  };
  const dropOnRow = (event: DragEvent, before: string) => {
    event.stopPropagation();
    const moved = dragged.current;
    setDragging(null);
    setOver(null);
    if (!moved || moved === before) return;
    void attempt(() => reorderTodos(sessionId, idsWithMoved(items, moved, before)), done);
  };
  const allowDrop = (event: DragEvent, target: string) => {
    if (!dragged.current) return;
    event.preventDefault();
    if (over !== target) setOver(target);
  };

  return (
    <div className="todo-groups">
      {groups.map((group) => {
        const title = groupTitle(group, t);
        const detach = detachableFiles(group, items);
        const droppable = group.kind === "file";
        return (
          <section
            key={group.token}
            className={over === group.token ? "todo-group drop-target" : "todo-group"}
            data-testid={`todo-group-${group.token}`}
            data-group-path={group.path}
            onDragOver={droppable ? (event) => allowDrop(event, group.token) : undefined}
            onDrop={droppable ? () => dropOnGroup(group) : undefined}>
            <header className="todo-group-head">
              <span className="todo-group-name">{title.name}</span>
              {title.folder ? <span className="todo-group-folder muted">{title.folder}</span> : null}
              {title.note ? <span className="todo-group-note">{title.note}</span> : null}
              {group.kind === "file" && !group.attached ? (
                <button type="button" className="todo-group-attach" disabled={busy} onClick={() => void attach(group)}>
                  {t("groups.attach")}
                </button>
              ) : null}
              {detach ? (
                <button
                  type="button"
                  className="todo-group-detach"
                  disabled={busy}
                  onClick={() => void attempt(() => detachTodoGroupFile(sessionId, detach), done)}>
                  {t("groups.detach")}
                </button>
              ) : null}
            </header>
            {group.members.length === 0 ? <p className="todo-group-empty muted">{t("groups.empty")}</p> : null}
            <ul className="meetings-todo-list">
              {group.members.map((i) => {
                const target = `row-${group.token}-${i}`;
                return props.row(items[i], i, `${group.token}-${items[i].id}-${i}`, {
                  draggable: !busy,
                  "data-drop-target": over === target,
                  onDragStart: () => setDragging(items[i].id),
                  onDragEnd: () => setDragging(null),
                  onDragOver: (event) => allowDrop(event, target),
                  onDrop: (event) => dropOnRow(event, items[i].id),
                });
              })}
            </ul>
          </section>
        );
      })}
    </div>
  );
}
