// The recording bar's AI screenshots switch for the meeting being recorded, with the screen
// context's last word on it ("visual-context:status", read afresh when the screen context
// changed). A refused switch shows its reason in the window's error dialog and the switch
// stays as it was.
import { useEffect, useState } from "react";
import { attempt } from "../errors/errors";
import { translate } from "../i18n/catalogs";
import { getRecordingVisualControls, setRecordingAiScreenshots } from "../ipc/commands";
import { getVisualContextStatus } from "../ipc/visualContext";
import { useEvent } from "./useRecordingMeeting";

// The status text of a "visual-context:status" payload for `sessionId`, else null.
function statusFor(sessionId: string, payload: unknown): string | null {
  const p = payload as { sessionId?: unknown; message?: unknown } | null;
  return p?.sessionId === sessionId && typeof p.message === "string" ? p.message : null;
}

export function ScreenContextSwitch({ sessionId, language }: { sessionId: string; language: string | null }) {
  const [on, setOn] = useState(false);
  const [status, setStatus] = useState<{ sessionId: string; text: string } | null>(null);
  // The controls and the status line as they are now: at the start and after every change of
  // the meeting's screen context ("visual-context:updated").
  const [reads, setReads] = useState(0);
  useEffect(() => {
    let current = true;
    void attempt(() => getRecordingVisualControls(sessionId)).then((controls) => {
      if (current && controls) setOn(controls.aiEnabled);
    });
    void attempt(() => getVisualContextStatus(sessionId)).then((text) => {
      if (current && typeof text === "string") setStatus({ sessionId, text });
    });
    return () => {
      current = false;
    };
  }, [sessionId, reads]);
  useEffect(() => setOn(false), [sessionId]);
  useEvent("visual-context:updated", (payload) => payload === sessionId && setReads((n) => n + 1), "screen context updates");
  useEvent(
    "visual-context:status",
    (payload) => {
      const text = statusFor(sessionId, payload);
      if (text !== null) setStatus({ sessionId, text });
    },
    "screen context status",
  );
  const toggle = async () => {
    const controls = await attempt(() => setRecordingAiScreenshots(sessionId, !on));
    if (controls) setOn(controls.aiEnabled);
  };
  const label = translate(language, "recordingCancellation.aiScreenshots");
  // The switch's name stands beside it from the start; a click on the name switches, too.
  return (
    <div className="recording-screen-context">
      <button
        type="button"
        role="switch"
        id="recording-ai-screenshots-switch"
        aria-checked={on}
        data-testid="recording-ai-screenshots-switch"
        className={`recording-ai-switch ${on ? "on" : ""}`}
        aria-label={label}
        onClick={() => void toggle()}
      >
        <span className="recording-ai-knob" />
      </button>
      <label className="recording-ai-label" htmlFor="recording-ai-screenshots-switch" aria-hidden="true">
        {label}
      </label>
      {status && status.sessionId === sessionId ? (
        <span className="recording-screen-status" role="status">
          {status.text}
        </span>
      ) : null}
    </div>
  );
}
