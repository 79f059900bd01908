// The floating widget: a round button that opens and closes the chat window and offers the
// widget menu on a right click; the small button beside it starts and stops the recording.
// Dragging moves the window. It follows the UI state: a ring while a recording runs, pressed
// while the chat window is open.
import { useEffect, useRef, useState } from "react";
import { errorText, listen } from "../ipc/bridge";
import {
  cancelRecording,
  finishRecording,
  pauseRecording,
  resumeRecording,
  showContextMenu,
  startDragging,
  startRecording,
  toggleChatbot,
} from "../ipc/commands";
import { followDiscard, followSessionState, type PausedMeeting } from "./pausedMeeting";
import { useUiState, widgetClasses } from "./useUiState";

const DRAG_THRESHOLD = 4;

// The shown state is the UI state's flag; the button only asks for the change.
function RecordButton({ recording }: { recording: boolean }) {
  const [busy, setBusy] = useState(false);
  const onClick = async (event: React.MouseEvent) => {
    event.stopPropagation();
    if (busy) return;
    setBusy(true);
    try {
      if (recording) {
        const answer = await pauseRecording();
        if (!answer.success) console.warn("recording did not pause", answer.error ?? "");
      } else {
        const answer = await startRecording();
        if (!answer.success) console.warn("recording did not start", answer.error ?? "");
      }
    } catch (error) {
      console.warn("recording switch failed", errorText(error));
    } finally {
      setBusy(false);
    }
  };
  return (
    <button
      type="button"
      className={recording ? "widget-record recording" : "widget-record"}
      aria-label={recording ? "Pause recording" : "Start recording"}
      title={recording ? "Pause recording" : "Start recording"}
      aria-pressed={recording}
      disabled={busy}
      onPointerDown={(event) => event.stopPropagation()}
      onClick={onClick}
    />
  );
}

// A running or paused recording can be finished.
function FinishButton() {
  const [busy, setBusy] = useState(false);
  const onClick = (event: React.MouseEvent) => {
    event.stopPropagation();
    if (busy) return;
    setBusy(true);
    finishRecording()
      .then((answer) => !answer.success && console.warn("finish refused", answer.error ?? ""))
      .catch((error) => console.warn("finish failed", errorText(error)))
      .finally(() => setBusy(false));
  };
  return (
    <button
      type="button"
      className="widget-finish"
      aria-label="Finish recording"
      title="Finish recording"
      disabled={busy}
      onPointerDown={(event) => event.stopPropagation()}
      onClick={onClick}
    >
      ■
    </button>
  );
}

// A paused recording can be resumed or thrown away.
function PausedControls({ paused }: { paused: PausedMeeting }) {
  const act = (work: () => Promise<{ success: boolean; error?: string }>, what: string) => (event: React.MouseEvent) => {
    event.stopPropagation();
    work()
      .then((answer) => !answer.success && console.warn(`${what} refused`, answer.error ?? ""))
      .catch((error) => console.warn(`${what} failed`, errorText(error)));
  };
  return (
    <div className="widget-paused" onPointerDown={(event) => event.stopPropagation()}>
      <button type="button" aria-label="Resume recording" title="Resume recording" onClick={act(resumeRecording, "resume")}>
        ▶
      </button>
      <button
        type="button"
        aria-label="Discard recording"
        title="Discard recording"
        onClick={act(() => cancelRecording(paused.sessionId), "cancel")}
      >
        ✕
      </button>
    </div>
  );
}

function usePausedMeeting(): PausedMeeting | null {
  const [paused, setPaused] = useState<PausedMeeting | null>(null);
  useEffect(() => {
    const stops: Array<() => void> = [];
    let gone = false;
    const keep = (stop: () => void) => (gone ? stop() : stops.push(stop));
    listen("session:state_changed", (payload) => setPaused((current) => followSessionState(current, payload)))
      .then(keep)
      .catch((error) => console.warn("session state events unavailable", errorText(error)));
    listen("session:discarded", (payload) => setPaused((current) => followDiscard(current, payload)))
      .then(keep)
      .catch((error) => console.warn("discard events unavailable", errorText(error)));
    return () => {
      gone = true;
      stops.forEach((stop) => stop());
    };
  }, []);
  return paused;
}

export function Widget() {
  const press = useRef<{ x: number; y: number; dragging: boolean } | null>(null);
  const ui = useUiState();
  const paused = usePausedMeeting();

  const onPointerDown = (event: React.PointerEvent) => {
    if (event.button !== 0) return;
    press.current = { x: event.screenX, y: event.screenY, dragging: false };
  };
  const onPointerMove = (event: React.PointerEvent) => {
    const start = press.current;
    if (!start || start.dragging) return;
    if (Math.hypot(event.screenX - start.x, event.screenY - start.y) < DRAG_THRESHOLD) return;
    start.dragging = true;
    startDragging().catch((error) => console.warn("widget drag failed", errorText(error)));
  };
  const onPointerUp = () => {
    const start = press.current;
    press.current = null;
    if (!start || start.dragging) return;
    toggleChatbot().catch((error) => console.warn("chat toggle failed", errorText(error)));
  };
  const onContextMenu = (event: React.MouseEvent) => {
    event.preventDefault();
    showContextMenu(event.screenX, event.screenY).catch((error) => console.warn("widget menu failed", errorText(error)));
  };

  return (
    <div className="widget-stage">
      <button
        type="button"
        className={widgetClasses(ui)}
        aria-label="Quorvil"
        aria-pressed={ui ? ui.chatbot_mode !== "hidden" : undefined}
        title="Quorvil"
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
      <RecordButton recording={ui?.is_recording === true} />
      {paused && ui?.is_recording !== true && <PausedControls paused={paused} />}
      {(ui?.is_recording === true || paused) && <FinishButton />}
    </div>
  );
}
