// The settings section of the account's summary templates: which one new meetings use, a new
// custom template started from a built-in one or blank, whether the chosen template places
// the action items, and editing the chosen custom template in the user's editor.
import { useCallback, useEffect, useState } from "react";
import { errorText } from "../../ipc/bridge";
import { translate } from "../../i18n/catalogs";
import {
  createSummaryTemplate,
  getSummaryTemplateActionItems,
  getSummaryTemplates,
  openSummaryTemplate,
  setSummaryTemplate,
  setSummaryTemplateActionItems,
  type SummaryTemplates,
  type TemplateSource,
} from "./templatesApi";
import { isCustomSelection, templateChoices, templateErrorText } from "./templatesModel";

const SOURCES: ReadonlyArray<TemplateSource> = ["editable", "byTopic", "blank"];

export function SummaryTemplatesSection(props: { language: string | null }) {
  const { language } = props;
  const t = (path: string) => translate(language, `settings.templates.${path}`);
  const [templates, setTemplates] = useState<SummaryTemplates | null>(null);
  const [actionItems, setActionItems] = useState<boolean | null>(null);
  const [name, setName] = useState("");
  const [source, setSource] = useState<TemplateSource>("editable");
  const [problem, setProblem] = useState<string | null>(null);

  const reload = useCallback(() => {
    getSummaryTemplates()
      .then(setTemplates)
      .catch((error) => setProblem(errorText(error)));
    getSummaryTemplateActionItems()
      .then(setActionItems)
      .catch(() => setActionItems(null));
  }, []);
  useEffect(reload, [reload]);

  // Every change is followed by a fresh read, so the view shows what the store holds.
  const run = (action: Promise<unknown>) => {
    setProblem(null);
    return action
      .catch((error) => setProblem(templateErrorText(language, errorText(error))))
      .finally(reload);
  };

  const create = () =>
    run(
      createSummaryTemplate(name, source).then((answer) => {
        setTemplates(answer.templates);
        setName("");
      }),
    );

  const choices = templateChoices(language, templates?.custom ?? []);
  return (
    <section data-testid="summary-templates">
      <h2>{t("title")}</h2>
      <div className="choices" role="radiogroup" aria-label={t("selected")}>
        {choices.map((choice) => (
          <label key={choice.id} className={`choice ${templates?.selected === choice.id ? "selected" : ""}`}>
            <input
              type="radio"
              name="summary-template"
              value={choice.id}
              data-testid={`summary-template-${choice.id}`}
              disabled={!templates}
              checked={templates?.selected === choice.id}
              onChange={() => void run(setSummaryTemplate(choice.id))}
            />
            <span className="row-label">{choice.label}</span>
          </label>
        ))}
      </div>
      <label className="row toggle">
        <span>
          <span className="row-label">{t("actionItems")}</span>
          <span className="row-hint">{t("actionItemsHint")}</span>
        </span>
        <input
          type="checkbox"
          role="switch"
          data-testid="summary-template-action-items"
          disabled={actionItems === null}
          checked={actionItems ?? false}
          onChange={(e) => void run(setSummaryTemplateActionItems(e.target.checked))}
        />
      </label>
      <div className="row">
        <span className="row-hint">{t("editHint")}</span>
        <button
          type="button"
          data-testid="summary-template-edit"
          disabled={!isCustomSelection(templates?.selected)}
          onClick={() => void run(openSummaryTemplate())}
        >
          {t("edit")}
        </button>
      </div>
      <form
        className="row template-create"
        onSubmit={(e) => {
          e.preventDefault();
          void create();
        }}
      >
        <input
          type="text"
          data-testid="summary-template-name"
          placeholder={t("namePlaceholder")}
          aria-label={t("name")}
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
        <select
          data-testid="summary-template-source"
          aria-label={t("startFrom")}
          value={source}
          onChange={(e) => setSource(e.target.value as TemplateSource)}
        >
          {SOURCES.map((s) => (
            <option key={s} value={s}>
              {t(`sources.${s}`)}
            </option>
          ))}
        </select>
        <button type="submit" data-testid="summary-template-create" disabled={!name.trim()}>
          {t("create")}
        </button>
      </form>
      {problem && (
        <p className="error" role="alert" data-testid="summary-template-problem">
          {problem}
        </p>
      )}
    </section>
  );
}
