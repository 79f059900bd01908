// The edit form of one remembered name or term: its spelling, kind and meaning and, in place,
// the spellings of its aliases. It hands back only what changed; a change of the spelling
// alone is a rename, anything else an edit of the whole entry.
import type { MemoryEntry, MemoryEntryEdit } from "../ipc/commands";
import { TermEditForm, type TermFields } from "./TermEditForm";

type Translate = (path: string, values?: Record<string, string>) => string;

export function memoryEntryEdit(entry: MemoryEntry, revision: string, form: TermFields): MemoryEntryEdit | null {
  const edit: MemoryEntryEdit = { original: entry.term, term: form.term.trim(), expectedRevision: revision };
  const aliases = entry.provenance?.aliases ?? [];
  const meaning = entry.provenance?.meaning ?? "";
  if (form.kind !== entry.kind) edit.kind = form.kind;
  if (form.meaning.trim() !== meaning) edit.meaning = form.meaning;
  if (form.aliases.some((spelling, index) => spelling.trim() !== aliases[index].term))
    edit.aliases = aliases.map((alias, index) => [alias.term, form.aliases[index].trim()]);
  const rich = edit.kind !== undefined || edit.meaning !== undefined || edit.aliases !== undefined;
  return rich || edit.term !== entry.term ? edit : null;
}

export function MemoryEntryEditor(props: {
  entry: MemoryEntry;
  t: Translate;
  busy: boolean;
  onSave: (form: TermFields) => void;
  onCancel: () => void;
}) {
  const { entry, t } = props;
  const initial: TermFields = {
    term: entry.term,
    kind: entry.kind,
    meaning: entry.provenance?.meaning ?? "",
    aliases: (entry.provenance?.aliases ?? []).map((alias) => alias.term),
  };
  return (
    <TermEditForm
      prefix="memory"
      initial={initial}
      t={t}
      aliasLabel={() => t("aliasLabel")}
      busy={props.busy}
      onSave={props.onSave}
      onCancel={props.onCancel}
    />
  );
}
