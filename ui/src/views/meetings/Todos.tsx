// An opened meeting's to-dos, each with its assignee, priority and status.
import { meetingsText } from "./meetingsText";
import { todoRows, type TodoItem } from "./todosModel";

// Left out for a meeting without to-dos, so its transcript keeps its place.
export function Todos({ todos, language }: { todos: TodoItem[]; language: string | null }) {
  const t = meetingsText(language);
  const rows = todoRows(todos, language);
  if (rows.length === 0) return null;
  return (
    <section className="meetings-todos" aria-label={t("todos")}>
      <h2>{t("todos")}</h2>
      <ul className="meetings-todo-list">
        {rows.map((row) => (
          <li key={row.id} className={row.done ? "meetings-todo done" : "meetings-todo"} data-todo-id={row.id}>
            <span className="meetings-todo-description">{row.description}</span>
            <span className="meetings-todo-meta">
              {row.assignee ? <span className="meetings-todo-assignee">{row.assignee}</span> : null}
              <span className="meetings-todo-priority">{row.priority}</span>
              <span className="meetings-todo-status">{row.status}</span>
            </span>
          </li>
        ))}
      </ul>
    </section>
  );
}
