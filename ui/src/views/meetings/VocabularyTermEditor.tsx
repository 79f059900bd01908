// The edit form of one of the meeting's terms: its spelling, kind and meaning and the spelling
// of each alias the memory knows for it.
import type { VocabularyRow } from "./vocabularyApi";
import { termForm, type TermForm, type VocabularyText } from "./vocabularyModel";
import { TermEditForm } from "../TermEditForm";

export function VocabularyTermEditor(props: {
  row: VocabularyRow;
  busy: boolean;
  t: VocabularyText;
  onSave: (form: TermForm) => void;
  onCancel: () => void;
}) {
  const { t } = props;
  const aliases = props.row.provenance?.aliases ?? [];
  return (
    <TermEditForm
      prefix="vocabulary"
      initial={termForm(props.row)}
      t={t}
      aliasLabel={(index) => t("aliasLabel", { alias: aliases[index].term })}
      aliasMaxLength={240}
      busy={props.busy}
      onSave={props.onSave}
      onCancel={props.onCancel}
    />
  );
}
