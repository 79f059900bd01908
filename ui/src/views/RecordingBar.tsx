// The chat window's bar for the meeting being recorded or paused: its state, the recorded
// time, whether speech arrives, how many people the call's roster shows (or why none were
// read), pause or resume, and a discard that asks first (from recording it pauses, then
// discards).
import { useState } from "react";
import { attempt } from "../errors/errors";
import { translate } from "../i18n/catalogs";
import { cancelRecording, pauseRecording, resumeRecording } from "../ipc/commands";
import { formatOffset } from "./meetings/meetingsModel";
import { participantsLine, useParticipantsReading } from "./participantsReading";
import type { RecordingMeeting } from "./recordingMeeting";
import { useRecordedTime } from "./useRecordingMeeting";

// The last reading of the call's roster for the meeting shown.
function Participants({ sessionId, language }: { sessionId: string; language: string | null }) {
  const reading = useParticipantsReading(sessionId);
  if (!reading) return null;
  const line = participantsLine(reading);
  return (
    <span className={`recording-participants ${reading.status}`}>
      {translate(language, `recordingCancellation.participants.${line.key}`, line.values)}
    </span>
  );
}

// The bar alone redraws with the recorded time, once a second, not the window around it.
export function RecordingBar({ meeting, language }: { meeting: RecordingMeeting | null; language: string | null }) {
  const [asking, setAsking] = useState(false);
  const view = useRecordedTime(meeting);
  if (!meeting) return null;
  const t = (path: string) => translate(language, `recordingCancellation.${path}`);
  const recording = meeting.state === "recording";
  const elapsed = view.elapsed === null ? "–:––" : formatOffset(view.elapsed);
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
        {/* A timer is not read out as it ticks, though the bar around it is a live region. Each
            second's time is a new element, as the widget's is. */}
        <span key={elapsed} className="recording-elapsed" role="timer" aria-live="off">
          {elapsed}
        </span>
        {recording ? (
          <span className={`recording-audio ${view.hearing ? "hearing" : ""}`}>{t(view.hearing ? "hearing" : "waiting")}</span>
        ) : null}
        <Participants sessionId={meeting.sessionId} language={language} />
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
