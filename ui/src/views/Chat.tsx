// The chat window: the welcome of a new installation, the meeting being recorded with its
// live transcript, then the finished meeting's transcript with its state (while it is
// finished: its progress and the state of its summary), the import of a recorded file, and
// the meetings.
import { useEffect, useReducer, useRef, useState } from "react";
import { errorText, listen } from "../ipc/bridge";
import { ImportRecording } from "./ImportRecording";
import { MeetingsView } from "./meetings/MeetingsView";
import {
  finishProgress,
  livePanelReducer,
  previewState,
  previewText,
  transcriptHeading,
  type FinishProgress,
} from "./recording";
import { RecordingBar } from "./RecordingBar";
import { MeetingTemplatePicker } from "./templates/MeetingTemplatePicker";
import { useLanguage } from "./useLanguage";
import { useRecordingMeeting } from "./useRecordingMeeting";
import { Welcome } from "./Welcome";

export function Chat() {
  const language = useLanguage();
  const recording = useRecordingMeeting();
  const [panel, dispatch] = useReducer(livePanelReducer, null);
  const [progress, setProgress] = useState<FinishProgress | null>(null);
  const [preview, setPreview] = useState<string | null>(null);
  const end = useRef<HTMLDivElement>(null);
  const recordingId = useRef<string | null>(null);
  recordingId.current = recording.meeting?.sessionId ?? null;
  const lines = panel?.lines ?? [];
  const state = panel?.state ?? null;

  useEffect(() => {
    const stops = [
      listen("transcript:line", (payload) => {
        const id = (payload as { sessionId?: unknown } | null)?.sessionId;
        if (id !== null && id === recordingId.current) {
          setProgress(null);
          setPreview(null);
        }
        dispatch({ type: "line", payload, recordingId: recordingId.current });
      }),
      listen("transcript:replace", (payload) => dispatch({ type: "replace", payload })),
      listen("session:state_changed", (payload) => dispatch({ type: "state", payload })),
      listen("session:discarded", (payload) => dispatch({ type: "discarded", payload })),
      listen("pipeline:progress", (payload) => setProgress(finishProgress(payload))),
      listen("summary:preview", (payload) => setPreview(previewState(payload))),
    ];
    stops.forEach((stop) => stop.catch((error) => console.warn("transcript events unavailable", errorText(error))));
    return () => {
      stops.forEach((stop) => stop.then((unlisten) => unlisten()).catch(() => {}));
    };
  }, []);

  useEffect(() => end.current?.scrollIntoView({ block: "end" }), [lines]);

  return (
    <div className="chatbot" data-testid="chatbot-content">
      <Welcome language={language} />
      <RecordingBar view={recording} language={language} />
      {recording.meeting ? null : <ImportRecording language={language} />}
      {recording.meeting && <MeetingTemplatePicker sessionId={recording.meeting.sessionId} language={language} />}
      {lines.length > 0 ? (
        <section className="chat">
          <h1>{transcriptHeading(state, language)}</h1>
          {state === "processing" && progress ? (
            <p className="finish-progress" role="status">
              <progress max={100} value={progress.percent} /> {progress.message}
            </p>
          ) : null}
          {previewText(preview, language) ? (
            <p className="summary-preview" data-state={preview ?? undefined}>
              {previewText(preview, language)}
            </p>
          ) : null}
          <div className="chat-lines" aria-live="polite">
            {lines.map((line) => (
              <p key={line.seq} className={line.isFinal ? "chat-line" : "chat-line partial"}>
                {line.text}
              </p>
            ))}
            <div ref={end} />
          </div>
        </section>
      ) : null}
      <MeetingsView language={language} onOpen={() => dispatch({ type: "meetingOpened" })} />
    </div>
  );
}
