// The chat window's side of the meeting calendar: a meeting another window asks to open
// (announced, or still pending when this page starts) is loaded claiming that request and the
// outcome is reported back; the meeting shown is told to the native side whenever the calendar
// asks, and at each change once it has asked.
import { useEffect, useRef } from "react";
import { reportFailure } from "../../errors/errors";
import { errorText, listen, type Unlisten } from "../../ipc/bridge";
import {
  OPEN_SESSION_EVENT,
  REQUEST_CURRENT_SESSION_EVENT,
  completeOpenSession,
  isOpenSessionRequest,
  pendingOpenSession,
  sessionCalendarFailure,
  setCalendarCurrentSession,
  type OpenSessionRequest,
} from "./sessionCalendarApi";

// `claim` loads the request's meeting and answers the load's failure, or null once it is open.
export function useCalendarHandshake(
  claim: (request: OpenSessionRequest) => Promise<string | null>,
  shownId: string | null,
  language: string | null,
) {
  const claimRef = useRef(claim);
  claimRef.current = claim;
  const shown = useRef(shownId);
  shown.current = shownId;
  const asked = useRef(false);
  const told = useRef<string | null>(null);
  const languageRef = useRef(language);
  languageRef.current = language;

  useEffect(() => {
    let gone = false;
    const handled = new Set<string>();
    const answer = async (request: OpenSessionRequest) => {
      if (gone || handled.has(request.requestId)) return;
      handled.add(request.requestId);
      const failure = await claimRef.current(request);
      try {
        await completeOpenSession(request.requestId, failure);
      } catch (error) {
        reportFailure(sessionCalendarFailure(languageRef.current, error));
      }
    };
    const tell = () => {
      asked.current = true;
      told.current = shown.current;
      setCalendarCurrentSession(shown.current).catch((error) => console.warn("meeting shown not told", errorText(error)));
    };
    const stops: Promise<Unlisten>[] = [
      listen(OPEN_SESSION_EVENT, (payload) => {
        if (isOpenSessionRequest(payload)) void answer(payload);
      }),
      listen(REQUEST_CURRENT_SESSION_EVENT, () => void tell()),
    ];
    stops.forEach((stop) => stop.catch((error) => console.warn("calendar events unavailable", errorText(error))));
    pendingOpenSession().then(
      (pending) => pending && void answer(pending),
      (error) => console.warn("pending calendar request unread", errorText(error)),
    );
    return () => {
      gone = true;
      stops.forEach((stop) => stop.then((unlisten) => unlisten()).catch(() => {}));
    };
  }, []);

  // Once the calendar has asked (it was shown), every change of the meeting shown is told.
  useEffect(() => {
    if (!asked.current || told.current === shownId) return;
    told.current = shownId;
    setCalendarCurrentSession(shownId).catch((error) => console.warn("meeting shown not told", errorText(error)));
  }, [shownId]);
}
