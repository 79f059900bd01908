// The meeting being recorded or paused as this page follows it, and, for the small part of a
// page that shows them, its recorded time and whether speech arrives, refreshed every second
// while it records. Only that part redraws with the clock: the rest of the page (the live
// transcript, the meeting list) redraws when its own content changes.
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

// From now to the next whole second of the clock.
export function msToNextSecond(): number {
  return 1_000 - (Date.now() % 1_000);
}

export interface RecordedTime {
  elapsed: number | null;
  hearing: boolean;
}

// Listens to a page event while the component is shown.
export function useEvent(event: string, handle: (payload: unknown) => void, what: string) {
  const latest = useRef(handle);
  latest.current = handle;
  useEffect(() => {
    let gone = false;
    let stop: Unlisten | null = null;
    listen(event, (payload) => latest.current(payload))
      .then((unlisten) => (gone ? unlisten() : (stop = unlisten)))
      .catch((error) => console.warn(`${what} unavailable`, errorText(error)));
    return () => {
      gone = true;
      stop?.();
    };
  }, [event, what]);
}

export function useRecordingMeeting(): RecordingMeeting | null {
  const [meeting, setMeeting] = useState<RecordingMeeting | null>(null);
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  const learnStart = (sessionId: string) =>
    getSessionById(sessionId)
      .then((answer) => {
        if (shown.current && answer.success)
          setMeeting((m) => withStartedAt(m, sessionId, answer.data?.recordingStartedAt));
      })
      .catch((error) => console.warn("meeting record unreadable", sessionId, errorText(error)));
  useEvent(
    "session:state_changed",
    (payload) => {
      setMeeting((current) => followSessionState(current, payload, Date.now()));
      const p = payload as { sessionId?: unknown; state?: unknown } | null;
      if (p && typeof p.sessionId === "string" && p.sessionId && (p.state === "recording" || p.state === "paused"))
        void learnStart(p.sessionId);
    },
    "session state events",
  );
  useEvent("session:discarded", (payload) => setMeeting((current) => followDiscard(current, payload)), "discard events");
  return meeting;
}

// The time shown while the meeting records, read afresh on every whole second while the
// page is shown, and the setter that moves it on at once.
function useClock(recording: boolean): [number, (at: number) => void] {
  const [now, setNow] = useState(() => Date.now());
  const shown = usePageShown();
  useEffect(() => {
    if (!recording || !shown) return;
    setNow(Date.now());
    // The clock ticks on the whole second, so that every window of the program that shows it,
    // and the live lines that waited for it, redraw in the same frame. Each tick aims at the
    // next whole second afresh: a repeating timer would drift off it as the meeting goes on.
    // A hidden window does not tick: it reads the time again when it is shown.
    let timer = setTimeout(function tick() {
      setNow(Date.now());
      timer = setTimeout(tick, msToNextSecond());
    }, msToNextSecond());
    return () => clearTimeout(timer);
  }, [recording, shown]);
  return [now, setNow];
}

// Whether the page's window is on screen now.
export function pageShown(): boolean {
  return document.visibilityState !== "hidden";
}

// Whether the page's window is on screen, following it.
export function usePageShown(): boolean {
  const [shown, setShown] = useState(pageShown);
  useEffect(() => {
    const follow = () => setShown(pageShown());
    document.addEventListener("visibilitychange", follow);
    follow();
    return () => document.removeEventListener("visibilitychange", follow);
  }, []);
  return shown;
}

// The recorded time alone, for a view that shows no speech indicator: it does not follow the
// live lines, so they are not sent to its page at all.
export function useRecordedClock(meeting: RecordingMeeting | null): number | null {
  const [now] = useClock(meeting?.state === "recording");
  return meeting ? elapsedMs(meeting, Math.max(now, meeting.pausedSince ?? 0)) : null;
}

export function useRecordedTime(meeting: RecordingMeeting | null): RecordedTime {
  // When the last live line came: read when the clock is drawn, not a reason to draw it.
  const lastLineAt = useRef<number | null>(null);
  const [, draw] = useReducer((count: number) => count + 1, 0);
  const recording = meeting?.state === "recording";
  const [now, setNow] = useClock(recording);

  // Lines (partial ones too) come several a second. While the indicator shows speech a line
  // only moves its window on, and the clock's next tick draws that; only the change from
  // waiting to hearing is drawn at once.
  useEvent(
    "transcript:line",
    () => {
      const at = Date.now();
      const shown = hearing(lastLineAt.current, at);
      lastLineAt.current = at;
      if (!shown) {
        setNow(at);
        draw();
      }
    },
    "live lines",
  );

  return {
    elapsed: meeting ? elapsedMs(meeting, Math.max(now, meeting.pausedSince ?? 0)) : null,
    hearing: recording && hearing(lastLineAt.current, now),
  };
}
