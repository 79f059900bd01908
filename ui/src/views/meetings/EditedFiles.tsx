// The files the agent wrote or changed for the opened meeting, one card each: the file's
// name, the folder it lies in and the to-do it was changed for. Cards follow "file:edited".
import { useEffect, useState } from "react";
import { translate } from "../../i18n/catalogs";
import { errorText, listen, type Unlisten } from "../../ipc/bridge";
import type { EditedFile } from "./meetingsApi";
import type { TodoItem } from "./todosModel";

const NO_FILES: EditedFile[] = [];

// A record of an event or of the loaded meeting, or null when it is none.
export function editedFileOf(value: unknown): EditedFile | null {
  if (!value || typeof value !== "object") return null;
  const record = value as Record<string, unknown>;
  const { id, path, name, extension, backupPath, todoId, editedAt, editSummary } = record;
  if ([id, path, name, todoId].some((field) => typeof field !== "string")) return null;
  return {
    id: id as string,
    path: path as string,
    name: name as string,
    extension: typeof extension === "string" ? extension : "",
    backupPath: typeof backupPath === "string" ? backupPath : "",
    todoId: todoId as string,
    editedAt: typeof editedAt === "string" ? editedAt : "",
    ...(typeof editSummary === "string" ? { editSummary } : {}),
  };
}

// The folder part of a path ("/" and "\" both separate).
export function folderOf(path: string): string {
  const at = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return at > 0 ? path.slice(0, at) : "";
}

// One card per file, the latest record of a path in place of the earlier one.
function withFile(files: EditedFile[], file: EditedFile): EditedFile[] {
  return [...files.filter((shown) => shown.path !== file.path), file];
}

export function EditedFiles(props: { files?: EditedFile[]; todos?: TodoItem[]; language: string | null }) {
  const { files = NO_FILES, todos = [], language } = props;
  const t = (path: string) => translate(language, `todoItem.${path}`);
  const [shown, setShown] = useState(() => files.reduce(withFile, [] as EditedFile[]));
  useEffect(() => {
    let gone = false;
    let stop: Unlisten | null = null;
    listen("file:edited", (payload) => {
      const file = editedFileOf(payload);
      if (file) setShown((current) => withFile(current, file));
    })
      .then((unlisten) => (gone ? unlisten() : (stop = unlisten)))
      .catch((error) => console.warn("edited-file events unavailable", errorText(error)));
    return () => {
      gone = true;
      stop?.();
    };
  }, []);
  if (shown.length === 0) return null;
  const descriptionOf = (todoId: string) => todos.find((todo) => todo.id === todoId)?.description ?? "";
  return (
    <section className="meetings-edited-files" aria-label={t("editedFiles")}>
      <h3>{t("editedFiles")}</h3>
      <ul>
        {shown.map((file) => (
          <li key={file.path} className="file-card" data-testid="file-card" title={file.editSummary ?? ""}>
            <span className="file-card-name">{file.name}</span>
            <span className="file-card-folder muted">{folderOf(file.path)}</span>
            {descriptionOf(file.todoId) ? <span className="file-card-todo">{descriptionOf(file.todoId)}</span> : null}
          </li>
        ))}
      </ul>
    </section>
  );
}
