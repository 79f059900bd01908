// The meeting being recorded or paused as this page follows it, with its recorded time and
// whether speech arrives, refreshed every second while it records.
import { useEffect, useReducer, useRef, useState } from "react";
import { errorText, listen, type Unlisten } from "../ipc/bridge";
import { getSessionById } from "./meetings/meetingsApi";
import {
  elapsedMs,
  followDiscard,
  followSessionState,
  hearing,
  withStartedAt,
  type RecordingMeeting,
} from "./recordingMeeting";

export interface RecordingView {
  meeting: RecordingMeeting | null;
  elapsed: number | null;
  hearing: boolean;
}

export function useRecordingMeeting(): RecordingView {
  const [meeting, setMeeting] = useState<RecordingMeeting | null>(null);
  // When the last live line came: read when the page is drawn, not a reason to draw it.
  const lastLineAt = useRef<number | null>(null);
  const [, draw] = useReducer((count: number) => count + 1, 0);
  const [now, setNow] = useState(() => Date.now());

  useEffect(() => {
    const stops: Unlisten[] = [];
    let gone = false;
    const keep = (stop: Unlisten) => (gone ? stop() : stops.push(stop));
    const learnStart = (sessionId: string) =>
      getSessionById(sessionId)
        .then((answer) => {
          if (!gone && answer.success) setMeeting((m) => withStartedAt(m, sessionId, answer.data?.recordingStartedAt));
        })
        .catch((error) => console.warn("meeting record unreadable", sessionId, errorText(error)));
    listen("session:state_changed", (payload) => {
      setMeeting((current) => followSessionState(current, payload, Date.now()));
      const p = payload as { sessionId?: unknown; state?: unknown } | null;
      if (p && typeof p.sessionId === "string" && p.sessionId && (p.state === "recording" || p.state === "paused"))
        void learnStart(p.sessionId);
    })
      .then(keep)
      .catch((error) => console.warn("session state events unavailable", errorText(error)));
    listen("session:discarded", (payload) => setMeeting((current) => followDiscard(current, payload)))
      .then(keep)
      .catch((error) => console.warn("discard events unavailable", errorText(error)));
    // Lines (partial ones too) come several a second. While the indicator shows speech a line
    // only moves its window on, and the clock's next tick draws that; only the change from
    // waiting to hearing is drawn at once.
    listen("transcript:line", () => {
      const at = Date.now();
      const shown = hearing(lastLineAt.current, at);
      lastLineAt.current = at;
      if (!shown) {
        setNow(at);
        draw();
      }
    })
      .then(keep)
      .catch((error) => console.warn("live lines unavailable", errorText(error)));
    return () => {
      gone = true;
      stops.forEach((stop) => stop());
    };
  }, []);

  const recording = meeting?.state === "recording";
  useEffect(() => {
    if (!recording) return;
    setNow(Date.now());
    // The clock ticks on the whole second, so that every window of the program that shows it
    // redraws in the same frame.
    let timer: ReturnType<typeof setInterval> | undefined;
    const first = setTimeout(() => {
      setNow(Date.now());
      timer = setInterval(() => setNow(Date.now()), 1_000);
    }, 1_000 - (Date.now() % 1_000));
    return () => {
      clearTimeout(first);
      if (timer !== undefined) clearInterval(timer);
    };
  }, [recording]);

  return {
    meeting,
    elapsed: meeting ? elapsedMs(meeting, Math.max(now, meeting.pausedSince ?? 0)) : null,
    hearing: recording && hearing(lastLineAt.current, now),
  };
}
