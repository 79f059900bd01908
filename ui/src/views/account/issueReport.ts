// The problem report's JSON forms as the native side writes and reads them (src/issue_reports:
// `IssueReportSnapshot` in report_snapshot.h, `IssueReportForm` and the request body in
// report_submission.h), and the two commands.
import { invoke } from "../../ipc/bridge";

export type EvidenceSource = "processing" | "visual" | "speakers" | "app";

export interface EvidenceEvent {
  source: EvidenceSource;
  event: string;
  recordedAtMs: number;
  details: Record<string, string | number | boolean>;
}

export interface Evidence {
  events: EvidenceEvent[];
  limited: boolean;
}

export interface IssueReportSnapshot {
  reportId: string;
  expectedReporterId: number;
  meetingId: string | null;
  meetingTitle: string | null;
  capturedAt: string;
  appVersion: string;
  platform: string;
  evidence: Evidence;
}

export interface IssueReportForm {
  description: string;
  errorCode: string | null;
  includeMeeting: boolean;
  includeDiagnostics: boolean;
}

export const MAX_DESCRIPTION_BYTES = 8000;
// The codes the two commands answer with; each has a sentence in every catalog.
export const REPORT_CODES = [
  "sign_in_required",
  "account_changed",
  "diagnostics_unavailable",
  "invalid_report",
  "report_unavailable",
] as const;

export const prepareIssueReport = (meetingId: string | null) =>
  invoke<IssueReportSnapshot>("prepare_issue_report", { meetingId });
export const submitIssueReport = (snapshot: IssueReportSnapshot, form: IssueReportForm) =>
  invoke<{ reportId: string }>("submit_issue_report", { snapshot, form });

export const utf8Bytes = (text: string) => new TextEncoder().encode(text).length;

// Unicode White_Space at both ends, as the native side trims the description.
const WHITE_SPACE = "[\\u0009-\\u000D\\u0020\\u0085\\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000]";
const EDGES = new RegExp(`^${WHITE_SPACE}+|${WHITE_SPACE}+$`, "gu");
export const trimmedDescription = (text: string) => text.replace(EDGES, "");

// The body the native side sends for this snapshot and form (its keys in byte order).
export function reportBody(snapshot: IssueReportSnapshot, form: IssueReportForm) {
  const evidence = {
    events: snapshot.evidence.events.map((e) => ({
      details: e.details,
      event: e.event,
      recordedAtMs: e.recordedAtMs,
      source: e.source,
    })),
    limited: snapshot.evidence.limited,
  };
  return {
    appVersion: snapshot.appVersion,
    capturedAt: snapshot.capturedAt,
    description: trimmedDescription(form.description),
    errorCode: form.errorCode,
    evidence: form.includeDiagnostics ? evidence : null,
    expectedReporterId: snapshot.expectedReporterId,
    kind: "app-error",
    meetingId: form.includeMeeting ? snapshot.meetingId : null,
    meetingTitle: form.includeMeeting ? snapshot.meetingTitle : null,
    platform: snapshot.platform,
    reportId: snapshot.reportId,
  };
}
