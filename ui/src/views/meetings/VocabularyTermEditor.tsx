// The edit form of one of the meeting's terms: its spelling, kind and meaning and the spelling
// of each alias the memory knows for it.
import { useState } from "react";
import type { MemoryKind } from "../../ipc/commands";
import type { VocabularyRow } from "./vocabularyApi";
import { termForm, type TermForm, type VocabularyText } from "./vocabularyModel";

export function VocabularyTermEditor(props: {
  row: VocabularyRow;
  busy: boolean;
  t: VocabularyText;
  onSave: (form: TermForm) => void;
  onCancel: () => void;
}) {
  const { t } = props;
  const [form, setForm] = useState<TermForm>(() => termForm(props.row));
  const aliases = props.row.provenance?.aliases ?? [];
  return (
    <form
      className="vocabulary-edit"
      data-testid="vocabulary-edit"
      onSubmit={(event) => {
        event.preventDefault();
        props.onSave(form);
      }}
    >
      <label>
        {t("termLabel")}
        <input
          data-testid="vocabulary-edit-term"
          value={form.term}
          maxLength={240}
          onChange={(e) => setForm({ ...form, term: e.target.value })}
        />
      </label>
      <label>
        {t("kindLabel")}
        <select
          data-testid="vocabulary-edit-kind"
          value={form.kind}
          onChange={(e) => setForm({ ...form, kind: e.target.value as MemoryKind })}
        >
          <option value="name">{t("kinds.name")}</option>
          <option value="term">{t("kinds.term")}</option>
        </select>
      </label>
      <label>
        {t("meaningLabel")}
        <input
          data-testid="vocabulary-edit-meaning"
          value={form.meaning}
          maxLength={480}
          onChange={(e) => setForm({ ...form, meaning: e.target.value })}
        />
      </label>
      {aliases.map((alias, index) => (
        <label key={index}>
          {t("aliasLabel", { alias: alias.term })}
          <input
            data-testid="vocabulary-edit-alias"
            value={form.aliases[index]}
            maxLength={240}
            onChange={(e) =>
              setForm({ ...form, aliases: form.aliases.map((old, at) => (at === index ? e.target.value : old)) })
            }
          />
        </label>
      ))}
      <div className="row-actions">
        <button type="submit" data-testid="vocabulary-edit-save" disabled={props.busy || form.term.trim() === ""}>
          {t("save")}
        </button>
        <button type="button" data-testid="vocabulary-edit-cancel" onClick={props.onCancel}>
          {t("cancel")}
        </button>
      </div>
    </form>
  );
}
