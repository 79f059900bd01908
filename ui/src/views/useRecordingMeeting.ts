// The meeting being recorded or paused as this page follows it, with its recorded time and
// whether speech arrives, refreshed every second while it records.
import { useEffect, useRef, useState } from "react";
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
  const [lastLineAt, setLastLineAt] = useState<number | null>(null);
  const shownLineAt = useRef<number | null>(null);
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
    // Lines (partial ones too) come several a second; the indicator they feed is redrawn with
    // the clock once a second, so a line within a second of the last one changes nothing and
    // the page is not rendered again for it.
    listen("transcript:line", () => {
      const at = Date.now();
      if (shownLineAt.current !== null && at - shownLineAt.current < 1_000) return;
      shownLineAt.current = at;
      setLastLineAt(at);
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
    const timer = setInterval(() => setNow(Date.now()), 1_000);
    return () => clearInterval(timer);
  }, [recording]);

  return {
    meeting,
    elapsed: meeting ? elapsedMs(meeting, Math.max(now, meeting.pausedSince ?? 0)) : null,
    hearing: recording && hearing(lastLineAt, now),
  };
}
