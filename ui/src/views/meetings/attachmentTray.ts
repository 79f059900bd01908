// The files waiting to go with the next chat message of an opened meeting: files on disk
// (dropped from the file manager or copied there) sent by path, and pasted pictures or files
// sent inline as data URLs. Mirrors the native `ChatAttachment` {name, contentType, dataUrl}.
export type PendingAttachment =
  | { kind: "path"; id: string; name: string; path: string }
  | { kind: "inline"; id: string; name: string; contentType?: string; dataUrl: string };

export interface ChatAttachmentPayload {
  name: string;
  contentType?: string;
  dataUrl: string;
}

let nextId = 0;
export const pendingId = () => `pending-${++nextId}`;

// The local paths of a "text/uri-list" (RFC 2483): comment lines skipped, file URIs only.
export function pathsFromUriList(list: string): string[] {
  const paths: string[] = [];
  for (const raw of list.split(/\r?\n/)) {
    const line = raw.trim();
    if (!line || line.startsWith("#")) continue;
    try {
      const url = new URL(line);
      if (url.protocol !== "file:" || (url.host && url.host !== "localhost")) continue;
      paths.push(decodeURIComponent(url.pathname));
    } catch {
      // Not a URI: nothing to attach.
    }
  }
  return paths;
}

export const baseName = (path: string) => path.split("/").filter(Boolean).pop() ?? path;

// Cards of files on disk, named by their last component.
export const pathCards = (paths: string[]): PendingAttachment[] =>
  paths.map((path) => ({ kind: "path", id: pendingId(), name: baseName(path), path }));

// The waiting files with cards for those of `paths` not waiting yet: a file picked or dropped
// again keeps its one card, so the message carries it once.
export function withPathCards(items: PendingAttachment[], paths: string[]): PendingAttachment[] {
  const waiting = new Set(items.flatMap((item) => (item.kind === "path" ? [item.path] : [])));
  const fresh: string[] = [];
  for (const path of paths) {
    if (waiting.has(path)) continue;
    waiting.add(path);
    fresh.push(path);
  }
  return fresh.length === 0 ? items : [...items, ...pathCards(fresh)];
}

// Files dropped on the window (or handed on from the widget): they wait in the tray of the
// composer shown, the opened meeting's or, with none open, the one that starts a meeting.
export interface WindowDrop {
  sessionId: string | null;
  paths: string[];
}

// What the message carries: `filePaths` and `attachments`, each in the tray's order.
export function pendingPayload(items: PendingAttachment[]): { filePaths: string[]; attachments: ChatAttachmentPayload[] } {
  const filePaths: string[] = [];
  const attachments: ChatAttachmentPayload[] = [];
  for (const item of items) {
    if (item.kind === "path") filePaths.push(item.path);
    else attachments.push({ name: item.name, contentType: item.contentType, dataUrl: item.dataUrl });
  }
  return { filePaths, attachments };
}

export function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("unreadable"));
    reader.readAsDataURL(file);
  });
}
