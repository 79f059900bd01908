// The error dialog of a window: each failure with its native text, below a plain sentence of
// what happened and what to do where the text is an internal one. A refusal for credit offers
// the recharge view; any failure can be reported as a problem, with its code and meeting.
import { useEffect, useState } from "react";
import { translate } from "../i18n/catalogs";
import { showRechargeWindow } from "../ipc/commands";
import { IssueReportDialog } from "../views/account/IssueReportDialog";
import { attempt, dismissError, subscribeErrors, type ShownError } from "./errors";
import { plainSentenceKey } from "./plainErrors";

export function ErrorSurface({ language }: { language: string | null }) {
  const [errors, setErrors] = useState<ShownError[]>([]);
  const [reporting, setReporting] = useState<ShownError | null>(null);
  useEffect(() => subscribeErrors(setErrors), []);
  if (reporting) {
    return (
      <IssueReportDialog
        language={language}
        meetingId={reporting.sessionId}
        errorCode={reporting.code}
        onClose={() => setReporting(null)}
      />
    );
  }
  if (errors.length === 0) return null;
  const t = (path: string, values?: Record<string, string>) => translate(language, path, values);
  return (
    <div className="error-dialog" role="alertdialog" aria-label={t("errors.title")} data-testid="error-dialog">
      <h2>{t("errors.title")}</h2>
      <ul>
        {errors.map((error) => {
          const key = plainSentenceKey(error.message);
          const plain = error.advice ? t(error.advice.key, error.advice.values) : key ? t(key) : null;
          return (
            <li key={error.id} data-error-code={error.code ?? undefined}>
              {plain ? <p className="error-advice">{plain}</p> : null}
              <p className={plain ? "error-text exact" : "error-text"}>{error.message}</p>
              {error.code === "INSUFFICIENT_CREDIT" && (
                <button
                  type="button"
                  className="error-top-up"
                  data-testid="error-top-up"
                  onClick={() => {
                    dismissError(error.id);
                    void attempt(showRechargeWindow);
                  }}
                >
                  {t("errors.topUp")}
                </button>
              )}
              <button
                type="button"
                className="error-report"
                data-testid="issue-report-open"
                onClick={() => {
                  dismissError(error.id);
                  setReporting(error);
                }}
              >
                {t("reportIssue.open")}
              </button>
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
