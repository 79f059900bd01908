// The floating widget: a round button that opens and closes the chat window and offers the
// widget menu on a right click, and a small record button beside it. Dragging moves the window.
import { useEffect, useRef, useState } from "react";
import { errorText, listen } from "../ipc/bridge";
import { setRecording, showContextMenu, startDragging, startRecording, toggleChatbot } from "../ipc/commands";
import { recordingFlag } from "./recording";

const DRAG_THRESHOLD = 4;

// Follows the UI state's recording flag; the button asks, the state answers.
function useRecordingState(): [boolean, (value: boolean) => void] {
  const [recording, setRecordingShown] = useState(false);
  useEffect(() => {
    const stop = listen("state-changed", (payload) => {
      const flag = recordingFlag(payload);
      if (flag !== undefined) setRecordingShown(flag);
    });
    stop.catch((error) => console.warn("UI state unavailable", errorText(error)));
    return () => {
      stop.then((unlisten) => unlisten()).catch(() => {});
    };
  }, []);
  return [recording, setRecordingShown];
}

function RecordButton() {
  const [recording, setRecordingShown] = useRecordingState();
  const [busy, setBusy] = useState(false);
  const onClick = async (event: React.MouseEvent) => {
    event.stopPropagation();
    if (busy) return;
    setBusy(true);
    try {
      if (recording) {
        await setRecording(false);
        setRecordingShown(false);
      } else {
        const answer = await startRecording();
        if (answer.success) setRecordingShown(true);
        else console.warn("recording did not start", answer.error ?? "");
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
      aria-label={recording ? "Stop recording" : "Start recording"}
      title={recording ? "Stop recording" : "Start recording"}
      aria-pressed={recording}
      disabled={busy}
      onPointerDown={(event) => event.stopPropagation()}
      onClick={onClick}
    />
  );
}

export function Widget() {
  const press = useRef<{ x: number; y: number; dragging: boolean } | null>(null);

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
        className="widget-orb"
        aria-label="Quorvil"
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
      <RecordButton />
    </div>
  );
}
