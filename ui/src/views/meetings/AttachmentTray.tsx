// The opened meeting's composer tray: files dropped from the file manager (also added to the
// meeting's context files), files picked in the open panel, files copied in a file manager,
// and pasted pictures and files (sent inline, so that a picture alone makes a message) wait
// here as cards until the next message takes them; a picture shows its thumbnail, and each
// card can be removed. Every failure is said on screen.
import { useState, type ClipboardEvent, type DragEvent } from "react";
import { translate } from "../../i18n/catalogs";
import { errorText, invoke } from "../../ipc/bridge";
import { pathsFromUriList, pendingId, readAsDataUrl, withPathCards, type PendingAttachment } from "./attachmentTray";
import { ImagePreview, isPicturePath } from "./ImagePreview";
import { readPaste } from "./pastedFiles";

export function AttachmentTray(props: {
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

  const addPaths = async (paths: string[]) => {
    if (paths.length === 0) return;
    update(withPathCards(items, paths));
    try {
      await invoke("add_context_files", { paths });
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const pick = async () => {
    setError(null);
    try {
      const paths = await invoke<string[]>("pick_files");
      if (paths.length > 0) update(withPathCards(items, paths));
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  // Pasted or dropped files without a path go inline; one that cannot be read is said.
  const inlineCards = async (files: File[], errors: string[]) => {
    const added: PendingAttachment[] = [];
    for (const file of files) {
      try {
        const dataUrl = await readAsDataUrl(file);
        added.push({ kind: "inline", id: pendingId(), name: file.name || "image.png", contentType: file.type || undefined, dataUrl });
      } catch (failure) {
        errors.push(t("trayReadFailed", { name: file.name, error: errorText(failure) }));
      }
    }
    return added;
  };

  const addCards = async (paths: string[], files: File[], errors: string[]) => {
    const added = await inlineCards(files, errors);
    const next = withPathCards(items, paths);
    if (added.length > 0 || next !== items) update([...next, ...added]);
    if (errors.length > 0) setError(errors.join("\n"));
  };

  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    setOver(false);
    setError(null);
    const paths = pathsFromUriList(event.dataTransfer.getData("text/uri-list"));
    if (paths.length > 0) void addPaths(paths);
    else void addCards([], [...event.dataTransfer.files], []);
  };

  // Pasted files wait as cards only (dropped ones also become the meeting's context files);
  // pasted pictures go inline with the message, so a picture alone is a message to send.
  const onPaste = (event: ClipboardEvent<HTMLDivElement>) => {
    event.preventDefault();
    setError(null);
    void readPaste(event.clipboardData, props.language, "inline").then(({ paths, others, errors }) => addCards(paths, others, errors));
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
        <button type="button" className="meetings-tray-pick aui-composer-add-attachment" onClick={() => void pick()}>
          {t("trayPick")}
        </button>
      </div>
      <ul className="meetings-tray-cards aui-composer-attachments">
        {items.map((item) => (
          <li
            key={item.id}
            className="aui-attachment-root"
            data-testid="context-file-card"
            data-file-path={item.kind === "path" ? item.path : undefined}
            title={item.kind === "path" ? item.path : item.name}>
            {item.kind === "inline" && item.dataUrl.startsWith("data:image/") ? <img src={item.dataUrl} alt="" /> : null}
            {item.kind === "path" && isPicturePath(item.path) ? <ImagePreview path={item.path} language={props.language} /> : null}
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
        <p className="error text-destructive meetings-tray-error" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}
