// The suggestion window: the meeting found, Take notes and Dismiss. While the recording
// starts it says so; a failed start or a refused answer stays on screen as a sentence.
import { useEffect, useState } from "react";
import { translate } from "../i18n/catalogs";
import { errorText } from "../ipc/bridge";
import {
  dismissMeetingDetection,
  getMeetingDetectionStatus,
  meetingErrorKey,
  onMeetingDetection,
  takeMeetingNotes,
  type MeetingDetectionStatus,
  type MeetingPrompt,
} from "../ipc/meetingDetection";
import { useLanguage } from "./useLanguage";

function promptName(prompt: MeetingPrompt, language: string | null): string {
  if (prompt.kind === "calendar") return prompt.title ?? translate(language, "meetingDetection.untitledMeeting");
  return prompt.appName;
}

export function MeetingDetectedView() {
  const [status, setStatus] = useState<MeetingDetectionStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const language = useLanguage();

  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let gone = false;
    getMeetingDetectionStatus()
      .then((current) => !gone && setStatus(current))
      .catch((e) => !gone && setError(errorText(e)));
    onMeetingDetection((next) => {
      setStatus((before) => {
        if (before?.prompt?.id !== next.prompt?.id) setError(null);
        return next;
      });
    })
      .then((stop) => (gone ? stop() : (unlisten = stop)))
      .catch((e) => !gone && setError(errorText(e)));
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);

  const prompt = status?.prompt ?? null;
  const answer = (act: (id: string) => Promise<null>) => {
    if (!prompt) return;
    setError(null);
    act(prompt.id).catch((e) => setError(errorText(e)));
  };
  const errorSentence = (text: string) => {
    const key = meetingErrorKey(text);
    return key ? translate(language, key) : text;
  };
  const failure = error ?? (status?.startFailed ? "meeting:start_failed" : null);

  return (
    <main className="meeting-detected" data-testid="meeting-suggestion">
      {prompt && (
        <>
          <p className="meeting-detected-name">{promptName(prompt, language)}</p>
          {status?.starting ? (
            <p className="muted">{translate(language, "meetingDetection.starting")}</p>
          ) : (
            <div className="meeting-detected-actions">
              {!status?.startFailed && (
                <button
                  type="button"
                  className="primary"
                  data-testid="meeting-suggestion-take-notes"
                  onClick={() => answer(takeMeetingNotes)}
                >
                  {translate(language, "meetingDetection.takeNotes")}
                </button>
              )}
              <button type="button" data-testid="meeting-suggestion-dismiss" onClick={() => answer(dismissMeetingDetection)}>
                {translate(language, "meetingDetection.dismiss")}
              </button>
            </div>
          )}
        </>
      )}
      {failure && (
        <p className="muted" role="alert" data-testid="meeting-suggestion-error">
          {errorSentence(failure)}
        </p>
      )}
    </main>
  );
}
