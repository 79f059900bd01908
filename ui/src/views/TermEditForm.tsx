// The edit form of one name or term: its spelling, kind and meaning and, in place, the new
// spelling of each of its aliases. It hands the whole form to `onSave`.
import { useState } from "react";
import type { MemoryKind } from "../ipc/commands";

export type TermFields = { term: string; kind: MemoryKind; meaning: string; aliases: string[] };

export function TermEditForm(props: {
  // The class and data-testid prefix of the owning panel: "<prefix>-edit", "<prefix>-edit-term", ...
  prefix: string;
  initial: TermFields;
  t: (path: string, values?: Record<string, string>) => string;
  // The label of the alias at `index`.
  aliasLabel: (index: number) => string;
  aliasMaxLength?: number;
  busy: boolean;
  onSave: (form: TermFields) => void;
  onCancel: () => void;
}) {
  const { prefix, t } = props;
  const [form, setForm] = useState<TermFields>(props.initial);
  return (
    <form
      className={`${prefix}-edit`}
      data-testid={`${prefix}-edit`}
      onSubmit={(event) => {
        event.preventDefault();
        props.onSave(form);
      }}
    >
      <label>
        {t("termLabel")}
        <input
          data-testid={`${prefix}-edit-term`}
          value={form.term}
          maxLength={240}
          onChange={(e) => setForm({ ...form, term: e.target.value })}
        />
      </label>
      <label>
        {t("kindLabel")}
        <select
          data-testid={`${prefix}-edit-kind`}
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
          data-testid={`${prefix}-edit-meaning`}
          value={form.meaning}
          maxLength={480}
          onChange={(e) => setForm({ ...form, meaning: e.target.value })}
        />
      </label>
      {form.aliases.map((spelling, index) => (
        <label key={index}>
          {props.aliasLabel(index)}
          <input
            data-testid={`${prefix}-edit-alias`}
            value={spelling}
            maxLength={props.aliasMaxLength}
            onChange={(e) =>
              setForm({ ...form, aliases: form.aliases.map((old, at) => (at === index ? e.target.value : old)) })
            }
          />
        </label>
      ))}
      <div className="row-actions">
        <button type="submit" data-testid={`${prefix}-edit-save`} disabled={props.busy || form.term.trim() === ""}>
          {t("save")}
        </button>
        <button type="button" data-testid={`${prefix}-edit-cancel`} onClick={props.onCancel}>
          {t("cancel")}
        </button>
      </div>
    </form>
  );
}
