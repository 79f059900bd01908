// The form that adds one name or term with its kind and, if given, its meaning. The spelling
// and the meaning are cleared once the owner reports the addition done.
import { useState } from "react";
import type { MemoryKind } from "../ipc/commands";

export type NewTerm = { term: string; kind: MemoryKind; meaning: string };

export function TermAddForm(props: {
  // The class and data-testid prefix of the owning panel: "<prefix>-add-form", "<prefix>-add-term", ...
  prefix: string;
  t: (path: string, values?: Record<string, string>) => string;
  busy: boolean;
  onAdd: (entry: NewTerm) => Promise<boolean>;
}) {
  const { prefix, t } = props;
  const [term, setTerm] = useState("");
  const [kind, setKind] = useState<MemoryKind>("term");
  const [meaning, setMeaning] = useState("");
  return (
    <form
      className={`${prefix}-add`}
      data-testid={`${prefix}-add-form`}
      onSubmit={(event) => {
        event.preventDefault();
        void props.onAdd({ term, kind, meaning }).then((added) => {
          if (!added) return;
          setTerm("");
          setMeaning("");
        });
      }}
    >
      <input
        data-testid={`${prefix}-add-term`}
        placeholder={t("termLabel")}
        aria-label={t("termLabel")}
        value={term}
        maxLength={240}
        onChange={(e) => setTerm(e.target.value)}
      />
      <select
        data-testid={`${prefix}-add-kind`}
        aria-label={t("kindLabel")}
        value={kind}
        onChange={(e) => setKind(e.target.value as MemoryKind)}
      >
        <option value="term">{t("kinds.term")}</option>
        <option value="name">{t("kinds.name")}</option>
      </select>
      <input
        data-testid={`${prefix}-add-meaning`}
        placeholder={t("meaningOptional")}
        aria-label={t("meaningOptional")}
        value={meaning}
        maxLength={480}
        onChange={(e) => setMeaning(e.target.value)}
      />
      <button type="submit" data-testid={`${prefix}-add`} disabled={props.busy || term.trim() === ""}>
        {t("add")}
      </button>
    </form>
  );
}
