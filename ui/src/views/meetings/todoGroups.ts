// The opened meeting's to-dos grouped by the file they work on, exactly as the native side
// groups them for the agent: one group per attached file (in the attached order), then one per
// file a to-do names that is not attached, then the to-dos that create a new file and the
// unfiled ones. A to-do with several files is in several groups.
import type { TodoItem } from "./todosModel";

export type TodoGroupKind = "file" | "new" | "unfiled";

export interface TodoGroupView {
  token: string;
  kind: TodoGroupKind;
  // A file group's path as first met (the attached path, or the reference as written).
  path: string;
  attached: boolean;
  // Positions in the list, ascending.
  members: number[];
}

function isDriveOrSharePath(path: string): boolean {
  if (path.length < 2 || path.startsWith("/")) return false;
  return path.startsWith("\\\\") || /^[A-Za-z]:/.test(path);
}

function normalizeSeparators(path: string): string {
  return isDriveOrSharePath(path) ? path.replaceAll("\\", "/") : path;
}

export function pathFileName(path: string): string {
  const separators = isDriveOrSharePath(path) ? /[/\\]/ : /\//;
  const parts = path.split(separators);
  return parts[parts.length - 1];
}

// The folder part of a path, without its last separator; "" for a bare name.
export function pathFolder(path: string): string {
  const name = pathFileName(path);
  return path.slice(0, Math.max(0, path.length - name.length - 1));
}

// The key of the file a reference means among the attached files; a bare name that matches
// two attached files stays apart from both.
function fileGroupKey(reference: string, attached: string[]): string {
  if (reference.includes("/") || isDriveOrSharePath(reference)) return normalizeSeparators(reference);
  const matches = new Map<string, string>();
  for (const path of attached) {
    const name = pathFileName(path);
    const same = isDriveOrSharePath(path) ? name.toLowerCase() === reference.toLowerCase() : name === reference;
    if (same && !matches.has(normalizeSeparators(path))) matches.set(normalizeSeparators(path), path);
  }
  if (matches.size > 1) return `unresolved:${reference}`;
  const [only] = matches.values();
  return normalizeSeparators(only ?? reference);
}

function fileReferences(item: TodoItem): string[] {
  if (item.targetFiles && item.targetFiles.length > 0) return item.targetFiles;
  if (item.attribution === "needs_file") return [item.groupKey ?? ""];
  return [];
}

export function todoGroups(items: TodoItem[], attached: string[]): TodoGroupView[] {
  const files: TodoGroupView[] = [];
  const keys: string[] = [];
  for (const path of attached) {
    const key = fileGroupKey(path, attached);
    if (keys.includes(key)) continue;
    keys.push(key);
    files.push({ token: "", kind: "file", path, attached: true, members: [] });
  }
  const fresh: TodoGroupView = { token: "NEW", kind: "new", path: "", attached: false, members: [] };
  const unfiled: TodoGroupView = { token: "GENERAL", kind: "unfiled", path: "", attached: false, members: [] };
  items.forEach((item, i) => {
    if (item.createsNewFile) {
      fresh.members.push(i);
      return;
    }
    const references = fileReferences(item);
    if (references.length === 0) unfiled.members.push(i);
    const seen = new Set<string>();
    for (const reference of references) {
      const key = fileGroupKey(reference, attached);
      if (seen.has(key)) continue;
      seen.add(key);
      const at = keys.indexOf(key);
      if (at >= 0) {
        files[at].members.push(i);
      } else {
        keys.push(key);
        files.push({ token: "", kind: "file", path: reference, attached: false, members: [i] });
      }
    }
  });
  files.forEach((group, k) => (group.token = `F${k + 1}`));
  return [...files, fresh, unfiled];
}

// The file list a "Detach" of the group sends: the files of its first pending bound member.
export function detachableFiles(group: TodoGroupView, items: TodoItem[]): string[] | null {
  if (group.kind !== "file" || !group.attached) return null;
  for (const i of group.members) {
    const item = items[i];
    if (item.status === "pending" && item.targetFiles && item.targetFiles.length > 0) return item.targetFiles;
  }
  return null;
}

// The ids in their new order with `moved` put right before `before` (at the end when null).
export function idsWithMoved(items: TodoItem[], moved: string, before: string | null): string[] {
  const ids = items.map((item) => item.id).filter((id) => id !== moved);
  const at = before === null ? -1 : ids.indexOf(before);
  if (at < 0) ids.push(moved);
  else ids.splice(at, 0, moved);
  return ids;
}
