// The edit form of one remembered name or term: its spelling, kind and meaning and, in place,
// the spellings of its aliases. It hands back only what changed; a change of the spelling
// alone is a rename, anything else an edit of the whole entry.
import { useState } from "react";
import type { MemoryEntry, MemoryEntryEdit, MemoryKind } from "../ipc/commands";

type Translate = (path: string, values?: Record<string, string>) => string;

export function memoryEntryEdit(
  entry: MemoryEntry,
  revision: string,
  form: { term: string; kind: MemoryKind; meaning: string; aliases: string[] },
): MemoryEntryEdit | null {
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
  onSave: (form: { term: string; kind: MemoryKind; meaning: string; aliases: string[] }) => void;
  onCancel: () => void;
}) {
  const { entry, t } = props;
  const [term, setTerm] = useState(entry.term);
  const [kind, setKind] = useState<MemoryKind>(entry.kind);
  const [meaning, setMeaning] = useState(entry.provenance?.meaning ?? "");
  const [aliases, setAliases] = useState((entry.provenance?.aliases ?? []).map((alias) => alias.term));
  return (
    <form
      className="memory-edit"
      data-testid="memory-edit"
      onSubmit={(event) => {
        event.preventDefault();
        props.onSave({ term, kind, meaning, aliases });
      }}
    >
      <label>
        {t("termLabel")}
        <input data-testid="memory-edit-term" value={term} maxLength={240} onChange={(e) => setTerm(e.target.value)} />
      </label>
      <label>
        {t("kindLabel")}
        <select data-testid="memory-edit-kind" value={kind} onChange={(e) => setKind(e.target.value as MemoryKind)}>
          <option value="name">{t("kinds.name")}</option>
          <option value="term">{t("kinds.term")}</option>
        </select>
      </label>
      <label>
        {t("meaningLabel")}
        <input data-testid="memory-edit-meaning" value={meaning} maxLength={480} onChange={(e) => setMeaning(e.target.value)} />
      </label>
      {aliases.map((spelling, index) => (
        <label key={index}>
          {t("aliasLabel")}
          <input
            data-testid="memory-edit-alias"
            value={spelling}
            onChange={(e) => setAliases(aliases.map((old, at) => (at === index ? e.target.value : old)))}
          />
        </label>
      ))}
      <div className="row-actions">
        <button type="submit" data-testid="memory-edit-save" disabled={props.busy || term.trim() === ""}>
          {t("save")}
        </button>
        <button type="button" data-testid="memory-edit-cancel" onClick={props.onCancel}>
          {t("cancel")}
        </button>
      </div>
    </form>
  );
}
