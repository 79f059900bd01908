// The native commands of a meeting's visual report: made (or the current one answered), opened
// in the browser, prepared for sharing, and the report a page's share link handed back.
import { invoke } from "../../ipc/bridge";
import type { VisualReportShare } from "./shareModel";

export const generateStructuredSummary = (sessionId: string, expectedUserId: number) =>
  invoke<string>("generate_structured_summary", { sessionId, expectedUserId });
export const openStructuredSummary = (sessionId: string, expectedUserId: number, reportId: string) =>
  invoke<boolean>("open_structured_summary", { sessionId, expectedUserId, reportId });
export const prepareVisualReportShare = (sessionId: string, expectedUserId: number, reportId: string) =>
  invoke<VisualReportShare>("prepare_visual_report_share", { sessionId, expectedUserId, reportId });

export interface PendingVisualReport {
  sessionId: string;
  reportId: string;
}
export const takePendingVisualReportShare = () => invoke<PendingVisualReport | null>("take_pending_visual_report_share");
