// The chat window's bar for the meeting being recorded or paused: its state, the recorded
// time, whether speech arrives, how many people the call's roster shows (or why none were
// read), pause or resume (its icon a pause while recording, a play while paused), the Stop that
// finishes the meeting, and a discard that asks first (from recording it pauses, then
// discards). While the meeting finishes it says so, with the recorded time, and offers nothing.
// When the live transcript cannot be had, it says so and what becomes of the meeting's
// transcript; when the capture records the microphone and the computer's sound apart, that
// speaker naming from the recording is not available for this meeting. AI screenshots are
// switched here, with the screen context's last word beside the switch, and screenshots are
// taken by hand with the camera button beside it.
import { useEffect, useRef, useState } from "react";
import { attempt } from "../errors/errors";
import { translate } from "../i18n/catalogs";
import { cancelRecording, finishRecording, pauseRecording, resumeRecording } from "../ipc/commands";
import { formatOffset } from "./meetings/meetingsModel";
import { participantsLine, useParticipantsReading } from "./participantsReading";
import type { RecordingMeeting } from "./recordingMeeting";
import { ManualScreenshot } from "./ManualScreenshot";
import { ScreenContextSwitch } from "./ScreenContextSwitch";
import { useEvent, useRecordedTime } from "./useRecordingMeeting";

// What a capture event said of the meeting shown, read from its payload by `read`: null until
// it came. The event speaks of the capture running now: of the meeting this page follows, or,
// when the page has not learned of it yet, of the next one it does.
function useCaptureNotice<T>(sessionId: string | null, event: string, read: (payload: unknown) => T): T | null {
  const [seen, setSeen] = useState<{ sessionId: string | null; value: T } | null>(null);
  const current = useRef(sessionId);
  current.current = sessionId;
  useEvent(event, (payload) => setSeen({ sessionId: current.current, value: read(payload) }), "recording bar events");
  useEffect(() => {
    if (sessionId !== null) setSeen((s) => (s && s.sessionId === null ? { ...s, sessionId } : s));
  }, [sessionId]);
  return seen && sessionId !== null && seen.sessionId === sessionId ? seen.value : null;
}

// Whether the live transcript of the meeting shown could not be had ("audio:live_asr_unavailable"):
// null while it works, else whether the meeting's audio is kept for its transcription at the end.
const readBatchFallback = (payload: unknown) => (payload as { batchFallback?: unknown } | null)?.batchFallback === true;
// Whether the capture records the microphone and the computer's sound apart, so that who spoke
// cannot be told from the recording ("audio:speaker_naming_unavailable").
const readTwoClocks = () => true;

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

// The pause button's icon: what a click does (pause while recording, play while paused).
function ToggleIcon({ recording }: { recording: boolean }) {
  return (
    <svg className={recording ? "lucide lucide-pause" : "lucide lucide-play"} width="14" height="14" viewBox="0 0 24 24"
      fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      {recording ? (
        <>
          <rect x="6" y="4" width="4" height="16" rx="1" />
          <rect x="14" y="4" width="4" height="16" rx="1" />
        </>
      ) : (
        <polygon points="6 3 20 12 6 21 6 3" />
      )}
    </svg>
  );
}

// The bar alone redraws with the recorded time, once a second, not the window around it.
export function RecordingBar({ meeting, language }: { meeting: RecordingMeeting | null; language: string | null }) {
  const [asking, setAsking] = useState(false);
  const view = useRecordedTime(meeting);
  const liveUnavailable = useCaptureNotice(meeting?.sessionId ?? null, "audio:live_asr_unavailable", readBatchFallback);
  const twoClocks = useCaptureNotice(meeting?.sessionId ?? null, "audio:speaker_naming_unavailable", readTwoClocks);
  if (!meeting) return null;
  const t = (path: string) => translate(language, `recordingCancellation.${path}`);
  const recording = meeting.state === "recording";
  const elapsed = view.elapsed === null ? "–:––" : formatOffset(view.elapsed);
  if (meeting.state === "finishing") {
    return (
      <section className="recording-bar finishing" data-session-id={meeting.sessionId} aria-live="polite">
        <div className="recording-status">
          <span className="recording-state">{translate(language, "chatbot.live.processing")}</span>
          <span className="recording-elapsed" role="timer" aria-live="off">
            {elapsed}
          </span>
        </div>
      </section>
    );
  }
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
        {recording && liveUnavailable === null ? (
          <span className={`recording-audio ${view.hearing ? "hearing" : ""}`}>{t(view.hearing ? "hearing" : "waiting")}</span>
        ) : null}
        <Participants sessionId={meeting.sessionId} language={language} />
      </div>
      {liveUnavailable !== null ? (
        <p className="recording-live-unavailable" role="status">
          {t(liveUnavailable ? "liveUnavailable" : "liveUnavailableNoAudio")}
        </p>
      ) : null}
      {twoClocks ? (
        <p className="recording-naming-unavailable" role="status">
          {t("speakerNamingUnavailable")}
        </p>
      ) : null}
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
            data-testid="pause-resume-recording-button"
            title={t(recording ? "pauseHint" : "resumeHint")}
            onClick={() => void attempt(recording ? pauseRecording : resumeRecording)}
          >
            <ToggleIcon recording={recording} />
            {t(recording ? "pause" : "resume")}
          </button>
          <button
            type="button"
            className="recording-stop"
            data-testid="stop-recording-pill"
            onClick={() => void attempt(finishRecording)}
          >
            {translate(language, "widget.finishRecording")}
          </button>
          <button type="button" className="recording-discard" title={t("discardHint")} onClick={() => setAsking(true)}>
            {t("discard")}
          </button>
          <ScreenContextSwitch sessionId={meeting.sessionId} language={language} />
          <ManualScreenshot sessionId={meeting.sessionId} language={language} />
        </div>
      )}
    </section>
  );
}
