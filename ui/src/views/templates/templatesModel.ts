// What the template views show: the choices in order (the two built-in templates, then the
// account's custom ones), their labels, and the texts of the commands' error codes.
import { translate } from "../../i18n/catalogs";
import type { CustomTemplate } from "./templatesApi";

export interface TemplateChoice {
  id: string;
  label: string;
  custom: boolean;
}

export function templateChoices(
  language: string | null,
  custom: CustomTemplate[],
  selected?: string,
  selectedName?: string,
): TemplateChoice[] {
  const choices: TemplateChoice[] = [
    { id: "editable", label: translate(language, "settings.templates.classic"), custom: false },
    { id: "byTopic", label: translate(language, "settings.templates.byTopic"), custom: false },
    ...custom.map((t) => ({ id: t.id, label: t.name, custom: true })),
  ];
  // A meeting may keep a template the account has since deleted: it stays shown by its name.
  if (selected && !choices.some((c) => c.id === selected))
    choices.push({ id: selected, label: selectedName ?? translate(language, "settings.templates.removed"), custom: true });
  return choices;
}

export function isCustomSelection(selected: string | null | undefined): boolean {
  return !!selected && selected !== "editable" && selected !== "byTopic";
}

const ERROR_CODES: Record<string, string> = {
  summary_template_invalid_name: "settings.templates.invalidName",
  summary_template_name_exists: "settings.templates.nameExists",
};

// The commands answer two codes for the page to translate; other texts are shown as they are.
export function templateErrorText(language: string | null, error: string): string {
  const key = ERROR_CODES[error];
  return key ? translate(language, key) : error;
}
