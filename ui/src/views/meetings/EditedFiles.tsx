// The files the agent wrote or changed for the opened meeting, one card each: the file's
// name, the folder it lies in and the to-do it was changed for. Cards follow "file:edited";
// a card's context menu undoes the change (after a confirmation) from the file's backup, and
// the card leaves once the file is restored ("file-restored" or the command's answer).
import { useEffect, useState, type MouseEvent } from "react";
import { PlainErrorText } from "../../errors/PlainErrorText";
import { translate } from "../../i18n/catalogs";
import { errorText, invoke, listen, type Unlisten } from "../../ipc/bridge";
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

// Puts the file's backup back over its working copy; the answer carries no value.
export const undoFileEdit = (file: EditedFile) =>
  invoke<null>("undo_file_edit", { fileId: file.id, filePath: file.path, backupPath: file.backupPath });

export const openFile = (path: string) => invoke<null>("open_file", { path });
export const openFolder = (path: string) => invoke<null>("open_folder", { path });

// Follows an event for as long as the view is shown.
function useEvent(event: string, handle: (payload: unknown) => void) {
  useEffect(() => {
    let gone = false;
    let stop: Unlisten | null = null;
    listen(event, handle)
      .then((unlisten) => (gone ? unlisten() : (stop = unlisten)))
      .catch((error) => console.warn(`${event} events unavailable`, errorText(error)));
    return () => {
      gone = true;
      stop?.();
    };
  }, [event]); // eslint-disable-line react-hooks/exhaustive-deps
}

type Menu = { file: EditedFile; confirming: boolean };

export function EditedFiles(props: { files?: EditedFile[]; todos?: TodoItem[]; language: string | null }) {
  const { files = NO_FILES, todos = [], language } = props;
  const t = (path: string, values?: Record<string, string>) => translate(language, `todoItem.${path}`, values);
  const [shown, setShown] = useState(() => files.reduce(withFile, [] as EditedFile[]));
  const [menu, setMenu] = useState<Menu | null>(null);
  const [undoing, setUndoing] = useState(false);
  const [undoError, setUndoError] = useState("");
  const restored = (id: string) => setShown((current) => current.filter((file) => file.id !== id));
  useEvent("file:edited", (payload) => {
    const file = editedFileOf(payload);
    if (file) setShown((current) => withFile(current, file));
  });
  useEvent("file-restored", (payload) => {
    if (typeof payload === "string") restored(payload);
  });
  if (shown.length === 0) return null;
  const descriptionOf = (todoId: string) => todos.find((todo) => todo.id === todoId)?.description ?? "";
  const openMenu = (event: MouseEvent, file: EditedFile) => {
    event.preventDefault();
    setUndoError("");
    setMenu({ file, confirming: false });
  };
  // Open and Show in folder: a failure's text goes where the undo's would.
  const open = async (action: () => Promise<unknown>) => {
    setMenu(null);
    try {
      await action();
    } catch (error) {
      setUndoError(errorText(error));
    }
  };
  const undo = async (file: EditedFile) => {
    setUndoing(true);
    setUndoError("");
    try {
      await undoFileEdit(file);
      restored(file.id);
      setMenu(null);
    } catch (error) {
      setUndoError(errorText(error));
    } finally {
      setUndoing(false);
    }
  };
  return (
    <section className="meetings-edited-files" aria-label={t("editedFiles")}>
      <h3>{t("editedFiles")}</h3>
      <ul>
        {shown.map((file) => (
          <li
            key={file.path}
            className="file-card"
            data-testid="file-card"
            title={file.editSummary ?? ""}
            onContextMenu={(event) => openMenu(event, file)}
          >
            <span className="file-card-name">{file.name}</span>
            <span className="file-card-folder muted">{folderOf(file.path)}</span>
            {descriptionOf(file.todoId) ? <span className="file-card-todo">{descriptionOf(file.todoId)}</span> : null}
          </li>
        ))}
      </ul>
      {menu && !menu.confirming ? (
        <div className="file-card-menu" role="menu" data-testid="file-card-menu">
          <button type="button" role="menuitem" data-testid="menu-open-file"
            onClick={() => void open(() => openFile(menu.file.path))}>
            {t("openFile")}
          </button>
          <button type="button" role="menuitem" data-testid="menu-show-in-folder"
            onClick={() => void open(() => openFolder(folderOf(menu.file.path)))}>
            {t("showInFolder")}
          </button>
          {/* A file the agent created has no backup: there is nothing to go back to. */}
          {menu.file.backupPath ? (
            <button type="button" role="menuitem" data-testid="menu-undo-changes"
              onClick={() => setMenu({ ...menu, confirming: true })}>
              {t("undoChanges")}
            </button>
          ) : null}
          <button type="button" role="menuitem" onClick={() => setMenu(null)}>
            {t("cancel")}
          </button>
        </div>
      ) : null}
      {menu?.confirming ? (
        <div className="todo-confirm" role="alertdialog" data-testid="undo-confirm">
          <span>{t("confirmUndo", { name: menu.file.name })}</span>
          <button type="button" className="todo-confirm-yes" data-testid="undo-confirm-button" disabled={undoing}
            onClick={() => void undo(menu.file)}>
            {t("undoChanges")}
          </button>
          <button type="button" className="todo-confirm-no" disabled={undoing} onClick={() => setMenu(null)}>
            {t("cancel")}
          </button>
        </div>
      ) : null}
      {undoError ? (
        <p className="todo-error" role="alert" data-testid="file-undo-error">
          <PlainErrorText message={undoError} language={language} />
        </p>
      ) : null}
    </section>
  );
}
