// The screenshot commands of a meeting: the recording bar's camera button and source picker,
// the settings' screenshot section, and the meeting view's screenshots with their viewer.
// The records mirror the native ones of src/visual_commands (RecordingVisualControls,
// VisualSourceOption, the monitor entry, VisualReference, the visual test report).
import { invoke } from "./bridge";
import type { RecordingVisualControls } from "./commands";

export interface VisualSourceOption {
  id: string;
  label: string;
  icon?: string;
}

export interface VisualMonitor {
  id: string;
  label: string;
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface VisualReference {
  placementStartUtf16?: number;
  transcriptId: string;
  transcriptText: string;
  speechTimestampMs: number;
  capturedAtMs: number;
  observedUntilMs: number;
  imageFile: string;
  // Why the final review could not judge this automatic screenshot.
  reviewFailure?: string;
}

export interface VisualTestReport {
  isTest: boolean;
  requests: number;
  failedRequests: number;
  screenshots: number;
  failedReviews: number;
  failedPlacements: number;
}

export type ManualScreenshotResult = { status: "sourceRequired" } | { status: "saved"; controls: RecordingVisualControls };

export const AUTOMATIC_SOURCE_ID = "auto-window";

export const captureManualScreenshot = (sessionId: string, sourceId?: string) =>
  invoke<ManualScreenshotResult>("capture_manual_screenshot", sourceId ? { sessionId, sourceId } : { sessionId });
export const setRecordingScreenshotSource = (sessionId: string, sourceId: string) =>
  invoke<RecordingVisualControls>("set_recording_screenshot_source", { sessionId, sourceId });
export const listVisualContextWindows = (sessionId?: string) =>
  invoke<VisualSourceOption[]>("list_visual_context_windows", sessionId ? { sessionId } : {});
export const listVisualContextMonitors = () => invoke<VisualMonitor[]>("list_visual_context_monitors");
export const getVisualContextSourcePreview = (sourceId: string) =>
  invoke<VisualSourceOption | null>("get_visual_context_source_preview", { sourceId });
export const getVisualContextStatus = (sessionId: string) =>
  invoke<string | null>("get_visual_context_status", { sessionId });
export const getVisualContextSettings = () => invoke<{ signedIn: boolean }>("get_visual_context_settings");
export const getVisualReferences = (sessionId: string) =>
  invoke<VisualReference[]>("get_visual_references", { sessionId });
export const getVisualTestReport = (sessionId: string) =>
  invoke<VisualTestReport | null>("get_visual_test_report", { sessionId });
export const readVisualImage = (sessionId: string, imageFile: string) =>
  invoke<string>("read_visual_image", { sessionId, imageFile });
export const openVisualImage = (sessionId: string, imageFile: string) =>
  invoke<null>("open_visual_image", { sessionId, imageFile });
export const removeVisualImage = (sessionId: string, imageFile: string, manualId?: string) =>
  invoke<null>("remove_visual_image", manualId ? { sessionId, imageFile, manualId } : { sessionId, imageFile });

// A screenshot the user took by hand during the recording.
export const isManualReference = (reference: VisualReference) =>
  reference.transcriptId.length >= 7 && reference.transcriptId.startsWith("manual:");
