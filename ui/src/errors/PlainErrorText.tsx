// A failure shown in place, in a view: the plain sentence of what happened and what to do above
// the exact text, where the text is an internal one (as the error dialog shows it).
import { translate } from "../i18n/catalogs";
import { plainSentenceKey } from "./plainErrors";

export function PlainErrorText({ message, language }: { message: string; language: string | null }) {
  const plain = plainSentenceKey(message);
  return (
    <>
      {plain ? <span className="error-advice">{translate(language, plain)} </span> : null}
      <span className={plain ? "error-text exact" : "error-text"}>{message}</span>
    </>
  );
}
