// "Report a problem": prepares a report for the meeting it is about, shows which meeting and how
// much evidence it would carry, takes the person's description and their two choices, shows
// exactly what would be sent, sends that and shows the receipt's report id. Every failure is
// shown as a sentence, with the native text when it is no known code.
import { useEffect, useState } from "react";
import { translate } from "../../i18n/catalogs";
import { errorText } from "../../ipc/bridge";
import {
  MAX_DESCRIPTION_BYTES,
  REPORT_CODES,
  prepareIssueReport,
  reportBody,
  submitIssueReport,
  trimmedDescription,
  utf8Bytes,
  type IssueReportSnapshot,
} from "./issueReport";

type Phase = { kind: "preparing" } | { kind: "ready" } | { kind: "sending" } | { kind: "sent"; reportId: string };

interface Props {
  language: string | null;
  meetingId: string | null;
  errorCode: string | null;
  onClose: () => void;
}

export function IssueReportDialog({ language, meetingId, errorCode, onClose }: Props) {
  const t = (path: string, values?: Record<string, string>) => translate(language, path, values);
  const [snapshot, setSnapshot] = useState<IssueReportSnapshot | null>(null);
  const [phase, setPhase] = useState<Phase>({ kind: "preparing" });
  const [failure, setFailure] = useState<string | null>(null);
  const [description, setDescription] = useState("");
  const [includeMeeting, setIncludeMeeting] = useState(true);
  const [includeDiagnostics, setIncludeDiagnostics] = useState(true);

  useEffect(() => {
    let current = true;
    prepareIssueReport(meetingId).then(
      (prepared) => {
        if (!current) return;
        setSnapshot(prepared);
        setPhase({ kind: "ready" });
      },
      (error) => {
        if (!current) return;
        setFailure(errorText(error));
        setPhase({ kind: "ready" });
      },
    );
    return () => {
      current = false;
    };
  }, [meetingId]);

  const sentence = (message: string) =>
    (REPORT_CODES as readonly string[]).includes(message) ? t(`reportIssue.codes.${message}`) : message;
  // A report about no meeting has no meeting to send, and no choice about it.
  const form = { description, errorCode, includeMeeting: includeMeeting && snapshot?.meetingId != null, includeDiagnostics };
  const bytes = utf8Bytes(trimmedDescription(description));
  const sendable = snapshot !== null && bytes > 0 && bytes <= MAX_DESCRIPTION_BYTES && phase.kind === "ready";

  const send = async () => {
    if (!snapshot) return;
    setPhase({ kind: "sending" });
    setFailure(null);
    try {
      const receipt = await submitIssueReport(snapshot, form);
      setPhase({ kind: "sent", reportId: receipt.reportId });
    } catch (error) {
      setFailure(errorText(error));
      setPhase({ kind: "ready" });
    }
  };

  return (
    <div className="issue-report" role="dialog" aria-label={t("reportIssue.title")} data-testid="issue-report">
      <h2>{t("reportIssue.title")}</h2>
      {phase.kind === "preparing" && <p className="muted">{t("reportIssue.preparing")}</p>}
      {snapshot && (
        <>
          <p data-testid="issue-report-meeting">
            {snapshot.meetingTitle !== null
              ? t("reportIssue.meeting", { title: snapshot.meetingTitle })
              : t("reportIssue.noMeeting")}
          </p>
          <p data-testid="issue-report-evidence">
            {t("reportIssue.evidence", {
              events: String(snapshot.evidence.events.length),
              bytes: String(utf8Bytes(JSON.stringify(snapshot.evidence))),
            })}
            {snapshot.evidence.limited ? ` ${t("reportIssue.limited")}` : ""}
          </p>
          <label>
            {t("reportIssue.description")}
            <textarea
              data-testid="issue-report-description"
              value={description}
              disabled={phase.kind !== "ready"}
              onChange={(event) => setDescription(event.target.value)}
            />
          </label>
          <p className={bytes > MAX_DESCRIPTION_BYTES ? "error" : "muted"} data-testid="issue-report-bytes">
            {t("reportIssue.bytes", { bytes: String(bytes), limit: String(MAX_DESCRIPTION_BYTES) })}
          </p>
          {snapshot.meetingId !== null && (
            <label>
              <input
                type="checkbox"
                data-testid="issue-report-include-meeting"
                checked={includeMeeting}
                disabled={phase.kind !== "ready"}
                onChange={(event) => setIncludeMeeting(event.target.checked)}
              />
              {t("reportIssue.includeMeeting")}
            </label>
          )}
          <label>
            <input
              type="checkbox"
              data-testid="issue-report-include-diagnostics"
              checked={includeDiagnostics}
              disabled={phase.kind !== "ready"}
              onChange={(event) => setIncludeDiagnostics(event.target.checked)}
            />
            {t("reportIssue.includeDiagnostics")}
          </label>
          <h3>{t("reportIssue.payload")}</h3>
          <pre className="issue-report-payload" data-testid="issue-report-payload">
            {JSON.stringify(reportBody(snapshot, form), null, 2)}
          </pre>
        </>
      )}
      {phase.kind === "sent" && (
        <p data-testid="issue-report-receipt">{t("reportIssue.sent", { reportId: phase.reportId })}</p>
      )}
      {failure !== null && (
        <p className="error" role="alert" data-testid="issue-report-error">
          {sentence(failure)}
        </p>
      )}
      <div className="issue-report-actions">
        {phase.kind !== "sent" && snapshot && (
          <button type="button" data-testid="issue-report-send" disabled={!sendable} onClick={() => void send()}>
            {phase.kind === "sending" ? t("reportIssue.sending") : t("reportIssue.send")}
          </button>
        )}
        <button type="button" data-testid="issue-report-close" onClick={onClose}>
          {t("common.close")}
        </button>
      </div>
    </div>
  );
}
