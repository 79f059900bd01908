// "Correct in this meeting" for one term: the settled spelling and the spellings to redirect
// to it, first previewed (how often each occurs in the transcript and the summary, and which
// further spellings the meeting's notes suggest), then applied with the preview's stamp. A
// change of the form after the preview asks for a new preview before it can be applied.
import { useState } from "react";
import { reportFailure } from "../../errors/errors";
import { errorText } from "../../ipc/bridge";
import {
  isCorrectionPreview,
  previewMemoryCorrection,
  type CorrectionPreview,
  type TermCorrectionRequest,
  type VocabularyRow,
} from "./vocabularyApi";
import { correctionRequest, sameRequest, type VocabularyText } from "./vocabularyModel";

export function TermCorrection(props: {
  sessionId: string;
  row: VocabularyRow;
  busy: boolean;
  t: VocabularyText;
  // Runs a command of the panel: null when it was refused (the panel has shown why).
  run: <T>(work: (account: number, revision: string) => Promise<T>) => Promise<T | null>;
  onApply: (request: TermCorrectionRequest, stamp: string) => void;
  onCancel: () => void;
}) {
  const { row, t } = props;
  const [canonical, setCanonical] = useState(row.term);
  const [variants, setVariants] = useState(row.original !== row.term ? `${row.term}, ${row.original}` : row.term);
  const [previewed, setPreviewed] = useState<{ request: TermCorrectionRequest; preview: CorrectionPreview } | null>(
    null,
  );
  const request = correctionRequest(props.sessionId, row, canonical, variants);
  const current = previewed !== null && sameRequest(previewed.request, request) ? previewed : null;

  const preview = async (asked: TermCorrectionRequest) => {
    const answer: unknown = await props.run((account) => previewMemoryCorrection(account, asked));
    if (answer === null) return;
    if (isCorrectionPreview(answer)) setPreviewed({ request: asked, preview: answer });
    else reportFailure(`Unexpected answer to a correction preview: ${errorText(answer)}`);
  };
  const alsoReplace = (spelling: string) => {
    const more = `${variants}, ${spelling}`;
    setVariants(more);
    void preview(correctionRequest(props.sessionId, row, canonical, more));
  };

  return (
    <form
      className="vocabulary-correction"
      data-testid="vocabulary-correction"
      onSubmit={(event) => {
        event.preventDefault();
        void preview(request);
      }}
    >
      <label>
        {t("canonicalLabel")}
        <input
          data-testid="vocabulary-correction-canonical"
          value={canonical}
          maxLength={240}
          onChange={(e) => setCanonical(e.target.value)}
        />
      </label>
      <label>
        {t("variantsLabel")}
        <input
          data-testid="vocabulary-correction-variants"
          value={variants}
          onChange={(e) => setVariants(e.target.value)}
        />
      </label>
      <div className="row-actions">
        <button
          type="submit"
          data-testid="vocabulary-correction-preview"
          disabled={props.busy || request.canonical === ""}
        >
          {t("preview")}
        </button>
        <button type="button" data-testid="vocabulary-correction-cancel" onClick={props.onCancel}>
          {t("cancel")}
        </button>
      </div>
      {current ? (
        <div className="vocabulary-preview" data-testid="vocabulary-preview">
          <ul>
            {current.preview.variants.map((variant, index) => (
              <li key={index} data-testid="vocabulary-preview-count">
                {t("variantCount", {
                  term: variant.term,
                  canonical: current.request.canonical,
                  transcript: String(variant.transcriptCount),
                  summary: String(variant.summaryCount),
                })}
              </li>
            ))}
          </ul>
          {current.preview.suggestedVariants.length > 0 ? (
            <div className="vocabulary-suggestions">
              <p className="row-hint">{t("suggested")}</p>
              {current.preview.suggestedVariants.map((spelling) => (
                <button
                  key={spelling}
                  type="button"
                  data-testid="vocabulary-suggestion"
                  disabled={props.busy}
                  onClick={() => alsoReplace(spelling)}
                >
                  {t("alsoReplace", { term: spelling })}
                </button>
              ))}
            </div>
          ) : null}
          <button
            type="button"
            data-testid="vocabulary-correction-apply"
            disabled={props.busy}
            onClick={() => props.onApply(current.request, current.preview.stamp)}
          >
            {t("apply", { canonical: current.request.canonical })}
          </button>
        </div>
      ) : null}
    </form>
  );
}
