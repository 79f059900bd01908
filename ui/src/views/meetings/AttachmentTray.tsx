// The opened meeting's composer tray: files dropped from the file manager (also added to the
// meeting's context files), files picked in the open panel, files copied in a file manager and
// pictures or files pasted wait here as cards until the next message takes them; each card can
// be removed. Every failure is said on screen.
import { useState, type ClipboardEvent, type DragEvent } from "react";
import { translate } from "../../i18n/catalogs";
import { errorText, invoke } from "../../ipc/bridge";
import { baseName, pathsFromUriList, pendingId, readAsDataUrl, type PendingAttachment } from "./attachmentTray";

export function AttachmentTray(props: {
  sessionId: string;
  language: string | null;
  items?: PendingAttachment[];
  onChange?: (items: PendingAttachment[]) => void;
}) {
  const t = (path: string, values?: Record<string, string>) => translate(props.language, `thread.${path}`, values);
  const [own, setOwn] = useState<PendingAttachment[]>([]);
  const items = props.items ?? own;
  const [error, setError] = useState<string | null>(null);
  const [over, setOver] = useState(false);
  const update = (next: PendingAttachment[]) => (props.onChange ?? setOwn)(next);

  const pathCards = (paths: string[]) => paths.map((path) => ({ kind: "path" as const, id: pendingId(), name: baseName(path), path }));

  const addPaths = async (paths: string[]) => {
    if (paths.length === 0) return;
    update([...items, ...pathCards(paths)]);
    try {
      await invoke("add_context_files", { paths });
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  // Files from a native source (the open panel, the file manager's copy) wait as cards only.
  const addNativePaths = async (command: "pick_files" | "read_clipboard_file_paths") => {
    setError(null);
    try {
      const paths = await invoke<string[]>(command);
      if (paths.length > 0) update([...items, ...pathCards(paths)]);
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const addFiles = async (files: File[]) => {
    const added: PendingAttachment[] = [];
    for (const file of files) {
      try {
        const dataUrl = await readAsDataUrl(file);
        added.push({ kind: "inline", id: pendingId(), name: file.name || "image.png", contentType: file.type || undefined, dataUrl });
      } catch (failure) {
        setError(t("trayReadFailed", { name: file.name, error: errorText(failure) }));
      }
    }
    if (added.length > 0) update([...items, ...added]);
  };

  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    setOver(false);
    setError(null);
    const paths = pathsFromUriList(event.dataTransfer.getData("text/uri-list"));
    if (paths.length > 0) void addPaths(paths);
    else void addFiles([...event.dataTransfer.files]);
  };

  // A page's paste carries pictures and pasted files; files copied in a file manager reach it
  // only through the native clipboard.
  const onPaste = (event: ClipboardEvent<HTMLDivElement>) => {
    const files = [...event.clipboardData.files];
    const paths = pathsFromUriList(event.clipboardData.getData("text/uri-list"));
    event.preventDefault();
    setError(null);
    if (paths.length > 0) void addPaths(paths);
    else if (files.length > 0) void addFiles(files);
    else void addNativePaths("read_clipboard_file_paths");
  };

  return (
    <div
      className={over ? "meetings-tray over" : "meetings-tray"}
     
      tabIndex={0}
      aria-label={t("trayTitle")}
      onDragOver={(event) => {
        event.preventDefault();
        setOver(true);
      }}
      onDragLeave={() => setOver(false)}
      onDrop={onDrop}
      onPaste={onPaste}>
      <div className="meetings-tray-head">
        {items.length === 0 ? <p className="muted">{t("trayHint")}</p> : <span />}
        <button type="button" className="meetings-tray-pick" onClick={() => void addNativePaths("pick_files")}>
          {t("trayPick")}
        </button>
      </div>
      <ul className="meetings-tray-cards">
        {items.map((item) => (
          <li key={item.id} className="aui-attachment-root" data-testid="context-file-card" title={item.kind === "path" ? item.path : item.name}>
            {item.kind === "inline" && item.dataUrl.startsWith("data:image/") ? <img src={item.dataUrl} alt="" /> : null}
            <span>{item.name}</span>
            <button
              type="button"
              aria-label={t("trayRemove", { name: item.name })}
              title={t("trayRemove", { name: item.name })}
              onClick={() => update(items.filter((other) => other.id !== item.id))}>
              ×
            </button>
          </li>
        ))}
      </ul>
      {error ? (
        <p className="error meetings-tray-error" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}
