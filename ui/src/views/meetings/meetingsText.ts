// The meetings view's texts in the chosen interface language (English when none is chosen).
import { translate } from "../../i18n/catalogs";

export type MeetingsText = (path: string, values?: Record<string, string>) => string;

export function meetingsText(language: string | null | undefined): MeetingsText {
  return (path, values) => translate(language, `chatbot.meetings.${path}`, values);
}
