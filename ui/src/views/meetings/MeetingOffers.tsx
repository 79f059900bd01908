// What an opened meeting offers above its content: its whole-meeting transcription again
// (after a failure, or for an interrupted recording's saved audio) with its progress, and the
// summary of a meeting that has none: while it is written the work is shown, and a failure
// with its text, offered again.
import { PlainErrorText } from "../../errors/PlainErrorText";
import type { SummaryRun, TranscriptionRetry } from "./meetingsModel";
import type { MeetingsText } from "./meetingsText";

export function TranscriptionFailure({
  text,
  running,
  onRetry,
  t,
}: {
  text: string | null;
  running: TranscriptionRetry | null;
  onRetry: () => void;
  t: MeetingsText;
}) {
  return (
    <div className="meetings-transcription-failure" role="alert" data-testid="batch-transcription-failure">
      {text ? <p>{text}</p> : null}
      <button type="button" data-testid="retry-transcription-button" disabled={running !== null} onClick={onRetry}>
        {t("retryTranscription")}
      </button>
      {running ? (
        <span className="muted" data-testid="retry-transcription-progress">
          {running.percent === null
            ? t("retranscribing")
            : t("retranscribingPercent", { percent: String(running.percent) })}
        </span>
      ) : null}
    </div>
  );
}


export function MakeSummary({
  run,
  t,
  onMake,
  language,
}: {
  run: SummaryRun | null;
  t: (path: string) => string;
  onMake: () => void;
  language: string | null;
}) {
  const running = run?.status === "running";
  return (
    <section className="meetings-make-summary" data-testid="make-summary">
      <div className="meetings-make-summary-offer">
        {running ? (
          <p className="muted" role="status" data-testid="make-summary-progress">
            <progress /> {t("makingSummary")}
          </p>
        ) : (
          <p>{t("noSummary")}</p>
        )}
        <button type="button" data-testid="make-summary-button" disabled={running} onClick={onMake}>
          {t("makeSummary")}
        </button>
      </div>
      {run?.status === "failed" ? (
        <div className="error" role="alert" data-testid="make-summary-error">
          <p>{t("summaryFailed")}</p>
          <p className="meetings-make-summary-text">
            <PlainErrorText message={run.error} language={language} />
          </p>
        </div>
      ) : null}
    </section>
  );
}
