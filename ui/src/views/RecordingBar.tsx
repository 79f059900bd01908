// The chat window's bar for the meeting being recorded or paused: its state, the recorded
// time, whether speech arrives, pause or resume, and a discard that asks first (from
// recording it pauses, then discards).
import { useState } from "react";
import { attempt } from "../errors/errors";
import { translate } from "../i18n/catalogs";
import { cancelRecording, pauseRecording, resumeRecording } from "../ipc/commands";
import { formatOffset } from "./meetings/meetingsModel";
import type { RecordingView } from "./useRecordingMeeting";

export function RecordingBar({ view, language }: { view: RecordingView; language: string | null }) {
  const [asking, setAsking] = useState(false);
  const meeting = view.meeting;
  if (!meeting) return null;
  const t = (path: string) => translate(language, `recordingCancellation.${path}`);
  const recording = meeting.state === "recording";
  // The discard takes a paused recording: one still recording is paused first, and a pause
  // that fails leaves it recording with the pause's reason shown.
  const discard = async () => {
    setAsking(false);
    if (recording && (await attempt(pauseRecording)) === undefined) return;
    await attempt(() => cancelRecording(meeting.sessionId));
  };
  return (
    <section className={`recording-bar ${meeting.state}`} data-session-id={meeting.sessionId} aria-live="polite">
      <div className="recording-status">
        <span className="recording-state">{t(recording ? "recording" : "paused")}</span>
        <span className="recording-elapsed">{view.elapsed === null ? "–:––" : formatOffset(view.elapsed)}</span>
        {recording ? (
          <span className={`recording-audio ${view.hearing ? "hearing" : ""}`}>{t(view.hearing ? "hearing" : "waiting")}</span>
        ) : null}
      </div>
      {asking ? (
        <div className="recording-confirm" role="alertdialog" aria-label={t("confirmTitle")}>
          <p>{t("confirmText")}</p>
          <button type="button" className="recording-discard-confirm danger" onClick={() => void discard()}>
            {t("discard")}
          </button>
          <button type="button" className="recording-discard-keep" onClick={() => setAsking(false)}>
            {t("keep")}
          </button>
        </div>
      ) : (
        <div className="recording-actions">
          <button
            type="button"
            className="recording-toggle"
            title={t(recording ? "pauseHint" : "resumeHint")}
            onClick={() => void attempt(recording ? pauseRecording : resumeRecording)}
          >
            {t(recording ? "pause" : "resume")}
          </button>
          <button type="button" className="recording-discard" title={t("discardHint")} onClick={() => setAsking(true)}>
            {t("discard")}
          </button>
        </div>
      )}
    </section>
  );
}
