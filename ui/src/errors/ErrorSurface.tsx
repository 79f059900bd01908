// The error dialog of a window: each failure with its native text, and what the person can do
// where the text alone does not say it.
import { useEffect, useState } from "react";
import { translate } from "../i18n/catalogs";
import { dismissError, subscribeErrors, type ShownError } from "./errors";

// Recording needs an account scope: a signed-in account or developer mode with own keys.
const NO_ACCOUNT = "no active account scope";

// What keeps the account from changing, as the account commands answer it.
const BUSY_ADVICE: Record<string, string> = {
  "busy:recording": "auth.busyRecording",
  "busy:chat": "auth.busyChat",
  "busy:transcribing": "auth.busyTranscribing",
};

export function advice(error: ShownError): string | null {
  if (BUSY_ADVICE[error.message]) return BUSY_ADVICE[error.message];
  return error.message.includes(NO_ACCOUNT) ? "auth.accountNeeded" : null;
}

export function ErrorSurface({ language }: { language: string | null }) {
  const [errors, setErrors] = useState<ShownError[]>([]);
  useEffect(() => subscribeErrors(setErrors), []);
  if (errors.length === 0) return null;
  const t = (path: string, values?: Record<string, string>) => translate(language, path, values);
  return (
    <div className="error-dialog" role="alertdialog" aria-label={t("errors.title")} data-testid="error-dialog">
      <h2>{t("errors.title")}</h2>
      <ul>
        {errors.map((error) => {
          const help = advice(error);
          return (
            <li key={error.id} data-error-code={error.code ?? undefined}>
              <p className="error-text">{error.message}</p>
              {help ? <p className="error-advice">{t(help)}</p> : null}
              <button type="button" className="error-dismiss" onClick={() => dismissError(error.id)}>
                {t("common.close")}
              </button>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
