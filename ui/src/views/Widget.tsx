// The floating widget: a round button that opens and closes the chat window and offers the
// widget menu on a right click; the small dot beside it starts, pauses and resumes the
// recording, and the recorded time shows above it. Dragging moves the window. It follows the
// UI state: a ring while a recording runs, pressed while the chat window is open; the time,
// the square and a dot that acts only while the meeting records or is paused. Resting the
// pointer on it shows the chat as a preview. No control has a tooltip: in a window this small
// it would lie over half of the widget and take the dot's click; their names are their
// accessible labels. Files dropped on it open the chat and wait in its composer as cards.
import { useEffect, useRef, useState } from "react";
import { attempt, reportFailure } from "../errors/errors";
import { translate } from "../i18n/catalogs";
import { errorText, listen } from "../ipc/bridge";
import {
  finishRecording,
  pauseRecording,
  resumeRecording,
  showChatbot,
  showContextMenu,
  startRecording,
  startWidgetDrag,
  toggleChatbot,
  updateTrayStatusIcon,
  widgetPointerPressed,
} from "../ipc/commands";
import { dropErrors, droppedPaths, FILE_DROP_EVENT, handDropToChat } from "./meetings/meetingsApi";
import { formatOffset } from "./meetings/meetingsModel";
import { recordAction, type RecordAction, type RecordingMeeting } from "./recordingMeeting";
import { drawTrayIcon } from "./trayIcon";
import { useDesktopHover } from "./useDesktopHover";
import { useLanguage } from "./useLanguage";
import { useRecordedClockText, useRecordingMeeting } from "./useRecordingMeeting";
import { useUiState, widgetClasses } from "./useUiState";
import { useWidgetShape } from "./widgetShape";

const DRAG_THRESHOLD = 4;

const ACTIONS: Record<RecordAction, { text: string; run: () => Promise<unknown> }> = {
  start: { text: "widget.startRecording", run: () => startRecording() },
  pause: { text: "widget.pauseRecording", run: pauseRecording },
  resume: { text: "widget.resumeRecording", run: resumeRecording },
};

// While the meeting finishes the dot does nothing: a new recording waits for the finish.
function RecordButton({ action, finishing, language }: { action: RecordAction; finishing: boolean; language: string | null }) {
  const [busy, setBusy] = useState(false);
  const label = translate(language, finishing ? "chatbot.live.processing" : ACTIONS[action].text);
  const onClick = async (event: React.MouseEvent) => {
    event.stopPropagation();
    if (busy) return;
    setBusy(true);
    await attempt(ACTIONS[action].run);
    setBusy(false);
  };
  return (
    <button
      type="button"
      className={`widget-record ${action === "pause" ? "recording" : action === "resume" ? "paused" : ""}`}
      aria-label={label}
      aria-pressed={action === "pause"}
      disabled={busy || finishing}
      onPointerDown={(event) => event.stopPropagation()}
      onClick={onClick}
    />
  );
}

// A running or paused recording can be finished.
function FinishButton({ language }: { language: string | null }) {
  const [busy, setBusy] = useState(false);
  const label = translate(language, "widget.finishRecording");
  const onClick = async (event: React.MouseEvent) => {
    event.stopPropagation();
    if (busy) return;
    setBusy(true);
    await attempt(finishRecording);
    setBusy(false);
  };
  return (
    <button
      type="button"
      className="widget-finish"
      aria-label={label}
      disabled={busy}
      onPointerDown={(event) => event.stopPropagation()}
      onClick={onClick}
    >
      ■
    </button>
  );
}

// The recorded time changes once a second; the widget around it does not redraw for it.
function WidgetElapsed({ meeting, language }: { meeting: RecordingMeeting; language: string | null }) {
  const time = useRef<HTMLSpanElement>(null);
  useRecordedClockText(meeting, time, formatOffset);
  if (meeting.startedAt === null) return null;
  return <span ref={time} className={`widget-elapsed ${meeting.state}`} aria-label={translate(language, "widget.elapsed")} />;
}

export function Widget() {
  const press = useRef<{ x: number; y: number; dragging: boolean } | null>(null);
  useDesktopHover();
  useWidgetShape();
  const ui = useUiState();
  const language = useLanguage();
  const meeting = useRecordingMeeting();
  const action = recordAction(ui?.is_recording === true, meeting);
  // The recorded time and the square belong to a recording; a finishing meeting has neither.
  const recorded = meeting && meeting.state !== "finishing" ? meeting : null;
  const recording = ui?.is_recording === true;
  // The tray of incognito mode shows the widget as it looks now.
  useEffect(() => {
    const icon = drawTrayIcon(recording);
    if (icon) updateTrayStatusIcon(icon).catch((error) => console.warn("tray icon not updated", errorText(error)));
  }, [recording]);

  // The chat is shown pinned, as a click opens it, and then takes the files as dropped on it.
  useEffect(() => {
    const stop = listen(FILE_DROP_EVENT, (payload) => {
      const refused = dropErrors(payload);
      if (refused.length > 0) reportFailure(refused.join("\n"));
      const paths = droppedPaths(payload);
      if (paths === null || paths.length === 0) return;
      void attempt(async () => {
        await showChatbot("pinned");
        await handDropToChat(paths);
      });
    });
    stop.catch((error) => console.warn("file drops unavailable", errorText(error)));
    return () => {
      stop.then((unlisten) => unlisten()).catch(() => {});
    };
  }, []);

  const onPointerDown = (event: React.PointerEvent) => {
    if (event.button !== 0) return;
    press.current = { x: event.screenX, y: event.screenY, dragging: false };
  };
  const onPointerMove = (event: React.PointerEvent) => {
    const start = press.current;
    if (!start || start.dragging) return;
    if (Math.hypot(event.screenX - start.x, event.screenY - start.y) < DRAG_THRESHOLD) return;
    start.dragging = true;
    // The window manager moves the widget from the point that was pressed, while the button is
    // still held; a press already released starts nothing.
    void attempt(async () => {
      if (await widgetPointerPressed()) await startWidgetDrag();
    });
  };
  const onPointerUp = () => {
    const start = press.current;
    press.current = null;
    if (!start || start.dragging) return;
    toggleChatbot().catch((error) => console.warn("chat toggle failed", errorText(error)));
  };
  const onContextMenu = (event: React.MouseEvent) => {
    event.preventDefault();
    void attempt(() => showContextMenu(event.screenX, event.screenY));
  };

  return (
    <div className="widget-stage">
      <button
        type="button"
        className={widgetClasses(ui)}
        aria-label="Quorvil"
        aria-pressed={ui ? ui.chatbot_mode !== "hidden" : undefined}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onContextMenu={onContextMenu}
      >
        <svg viewBox="0 0 48 48" width="40" height="40" aria-hidden="true">
          <circle cx="22" cy="22" r="13" fill="none" stroke="currentColor" strokeWidth="5" />
          <path d="M29 29 L38 38" stroke="currentColor" strokeWidth="5" strokeLinecap="round" />
          <circle cx="22" cy="22" r="4" fill="currentColor" />
        </svg>
      </button>
      {recorded ? <WidgetElapsed meeting={recorded} language={language} /> : null}
      <RecordButton action={action} finishing={meeting?.state === "finishing"} language={language} />
      {recorded ? <FinishButton language={language} /> : null}
    </div>
  );
}
