// The chat window: the welcome of a new installation (the Start of a recording once it is gone
// and no meeting is recorded), the meeting being recorded with its
// live transcript, then the finished meeting's transcript with its state (while it is
// finished: its progress and its summary as it is written), the import of a recorded file, and
// the meetings.
import { useCallback, useEffect, useReducer, useRef, useState } from "react";
import { errorText, listen } from "../ipc/bridge";
import { CalendarConnections } from "./calendars/CalendarConnections";
import { ChatClose } from "./ChatClose";
import { ImportRecording } from "./ImportRecording";
import { LiveLines } from "./LiveLines";
import { MeetingsView } from "./meetings/MeetingsView";
import {
  finishProgress,
  holdLine,
  livePanelReducer,
  previewShowsSummary,
  savedSummary,
  shownPreview,
  transcriptHeading,
  type FinishProgress,
  type SavedSummary,
  type ShownPreview,
  type WaitingLine,
} from "./recording";
import { summaryPreviewDisplayed } from "./meetings/speakerNamesApi";
import { SummaryPreview } from "./SummaryPreview";
import { RecordingBar } from "./RecordingBar";
import { MeetingTemplatePicker } from "./templates/MeetingTemplatePicker";
import { useDesktopHover } from "./useDesktopHover";
import { useLanguage } from "./useLanguage";
import { msToNextSecond, pageShown, usePageShown, useRecordingMeeting } from "./useRecordingMeeting";
import { StartRecording } from "./StartRecording";
import { useWelcome, Welcome } from "./Welcome";

export function Chat() {
  useDesktopHover();
  const language = useLanguage();
  const meeting = useRecordingMeeting();
  const welcome = useWelcome();
  const [panel, dispatch] = useReducer(livePanelReducer, null);
  const [progress, setProgress] = useState<FinishProgress | null>(null);
  const [preview, setPreview] = useState<ShownPreview | null>(null);
  const [summary, setSummary] = useState<SavedSummary | null>(null);
  const end = useRef<HTMLDivElement>(null);
  const recordingId = useRef<string | null>(null);
  recordingId.current = meeting?.sessionId ?? null;
  const lines = panel?.lines ?? [];
  const state = panel?.state ?? null;

  useEffect(() => {
    // Live lines (partial ones several a second) wait for the next whole second, when the
    // recorded time redraws: the window draws the transcript once a second at most. A hidden
    // window (the chat window is while the person records from the widget) draws them when it
    // is shown: drawing each line into a page nobody sees cost its web process more than the
    // widget's clock. (The program keeps them from a window it hides until it shows it; a page
    // may still be hidden when they come, a minimized window's, say.) Any other event of the
    // panel draws the waiting lines first, so the panel takes them in order.
    const waiting: WaitingLine[] = [];
    let timer: ReturnType<typeof setTimeout> | undefined;
    const drawWaiting = () => {
      clearTimeout(timer);
      timer = undefined;
      for (const { payload, recordingId } of waiting.splice(0)) {
        const id = (payload as { sessionId?: unknown } | null)?.sessionId;
        if (id !== null && id === recordingId) {
          setProgress(null);
          setPreview(null);
          setSummary(null);
        }
        dispatch({ type: "line", payload, recordingId });
      }
    };
    const after = (handle: (payload: unknown) => void) => (payload: unknown) => {
      drawWaiting();
      handle(payload);
    };
    const stops = [
      listen("transcript:line", (payload) => {
        holdLine(waiting, { payload, recordingId: recordingId.current });
        if (pageShown()) timer ??= setTimeout(drawWaiting, msToNextSecond());
      }),
      listen("transcript:replace", after((payload) => dispatch({ type: "replace", payload }))),
      listen("session:state_changed", after((payload) => dispatch({ type: "state", payload }))),
      listen("session:discarded", after((payload) => dispatch({ type: "discarded", payload }))),
      listen("pipeline:progress", after((payload) => setProgress(finishProgress(payload)))),
      listen("summary:preview", after((payload) => setPreview(shownPreview(payload)))),
      // The summary the finish saved: it takes the preview's place once the preview is done.
      listen("notes:produced", after((payload) => setSummary((shown) => savedSummary(payload) ?? shown))),
    ];
    stops.forEach((stop) => stop.catch((error) => console.warn("transcript events unavailable", errorText(error))));
    const drawWhenShown = () => {
      if (pageShown() && waiting.length > 0) drawWaiting();
    };
    document.addEventListener("visibilitychange", drawWhenShown);
    return () => {
      document.removeEventListener("visibilitychange", drawWhenShown);
      clearTimeout(timer);
      stops.forEach((stop) => stop.then((unlisten) => unlisten()).catch(() => {}));
    };
  }, []);

  // The last line stays in view while the window is shown. A hidden window (the chat window is
  // while the person records from the widget) does not scroll with each line, which would lay
  // out its page every second: it scrolls to its last line when it is shown again.
  const shown = usePageShown();
  useEffect(() => {
    if (shown) end.current?.scrollIntoView({ block: "end" });
  }, [lines, shown]);
  // The first time the window shows an attempt's summary is recorded, once per attempt.
  const reported = useRef(new Set<string>());
  const previewShown = useCallback((shown: ShownPreview, shownAtMs: number) => {
    if (!previewShowsSummary(shown) || reported.current.has(shown.attemptId)) return;
    reported.current.add(shown.attemptId);
    summaryPreviewDisplayed(shown.sessionId, shown.attemptId, shownAtMs).catch((error) =>
      console.warn("summary display not recorded", shown.attemptId, errorText(error)),
    );
  }, []);
  // The meetings below the transcript do not draw again with each of its lines.
  const meetingOpened = useCallback(() => dispatch({ type: "meetingOpened" }), []);

  return (
    <div className="chatbot" data-testid="chatbot-content">
      <ChatClose language={language} />
      <CalendarConnections language={language} />
      <Welcome language={language} welcome={welcome} />
      {meeting || welcome.open ? null : <StartRecording language={language} />}
      <RecordingBar meeting={meeting} language={language} />
      {meeting ? null : <ImportRecording language={language} />}
      {meeting && <MeetingTemplatePicker sessionId={meeting.sessionId} language={language} />}
      {lines.length > 0 ? (
        <section className="chat">
          <h1>{transcriptHeading(state, language)}</h1>
          {state === "processing" && progress ? (
            <p className="finish-progress" role="status">
              <progress max={100} value={progress.percent} /> {progress.message}
            </p>
          ) : null}
          {preview ? (
            <SummaryPreview
              preview={preview}
              saved={summary?.sessionId === preview.sessionId ? summary.content : null}
              language={language}
              onShown={previewShown}
            />
          ) : null}
          <div className="chat-lines" aria-live="polite">
            <LiveLines lines={lines} sessionId={meeting?.sessionId} />
            <div ref={end} />
          </div>
        </section>
      ) : null}
      <MeetingsView language={language} onOpen={meetingOpened} />
    </div>
  );
}
