// The meeting being recorded or paused as this page follows it, and, for the small part of a
// page that shows them, its recorded time and whether speech arrives, refreshed every second
// while it records. Only that part redraws with the clock: the rest of the page (the live
// transcript, the meeting list) redraws when its own content changes.
import { useEffect, useLayoutEffect, useReducer, useRef, useState, type RefObject } from "react";
import { errorText, listen, type Unlisten } from "../ipc/bridge";
import { getSessionById } from "./meetings/meetingsApi";
import {
  elapsedMs,
  followDiscard,
  followFinishing,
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
  useEvent(
    "recording:finishing",
    (payload) => setMeeting((current) => followFinishing(current, payload, Date.now())),
    "finish events",
  );
  useEvent("session:discarded", (payload) => setMeeting((current) => followDiscard(current, payload)), "discard events");
  return meeting;
}

// Runs `tick` on every whole second while `running` and the page is shown, and once at once
// when both become true. The ticks fall on the whole second, so that every window of the
// program that shows the recorded time, and the live lines that waited for it, redraw in the
// same frame. Each tick aims at the next whole second afresh: a repeating timer would drift
// off it as the meeting goes on. A hidden window does not tick: it reads the time again when
// it is shown.
function useWholeSeconds(running: boolean, tick: () => void) {
  const latest = useRef(tick);
  latest.current = tick;
  const shown = usePageShown();
  useEffect(() => {
    if (!running || !shown) return;
    latest.current();
    let timer = setTimeout(function next() {
      latest.current();
      timer = setTimeout(next, msToNextSecond());
    }, msToNextSecond());
    return () => clearTimeout(timer);
  }, [running, shown]);
}

// The time shown while the meeting records, read afresh on every whole second while the
// page is shown, and the setter that moves it on at once.
function useClock(recording: boolean): [number, (at: number) => void] {
  const [now, setNow] = useState(() => Date.now());
  useWholeSeconds(recording, () => setNow(Date.now()));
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

// The recorded time alone, written as `format` gives it into `element`, for a view that shows
// no speech indicator: it does not follow the live lines, so they are not sent to its page at
// all. Each second's text goes straight into the element instead of through a render: React's
// render and commit of the clock every second cost the widget's web process about 0.4 % of a
// core, more than drawing the new text itself. The text replaces the element's text
// node, never changes it in place (WebKitGTK runs its display link for some twenty frames
// after a text node is changed in place), and is written only when it changed.
export function useRecordedClockText(
  meeting: RecordingMeeting | null,
  element: RefObject<HTMLElement | null>,
  format: (elapsed: number) => string,
) {
  const write = () => {
    const elapsed = meeting ? elapsedMs(meeting, Math.max(Date.now(), meeting.pausedSince ?? 0)) : null;
    const text = elapsed === null ? "" : format(elapsed);
    if (element.current && element.current.textContent !== text) element.current.textContent = text;
  };
  useLayoutEffect(write);
  useWholeSeconds(meeting?.state === "recording", write);
}

export function useRecordedTime(meeting: RecordingMeeting | null): RecordedTime {
  // When the last live line came: read when the clock is drawn, not a reason to draw it.
  const lastLineAt = useRef<number | null>(null);
  const [, draw] = useReducer((count: number) => count + 1, 0);
  const recording = meeting?.state === "recording";
  const [now, setNow] = useClock(recording);

  // Lines (partial ones too) come several a second. While the indicator shows speech a line
  // only moves its window on, and the clock's next tick draws that; only the change from
  // waiting to hearing is drawn at once. The lines of a hidden window wait and come together
  // when it is shown: they say nothing of when speech arrived, and the next line does.
  useEvent(
    "transcript:line",
    () => {
      if (!pageShown()) return;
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
