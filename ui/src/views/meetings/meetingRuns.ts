// The runs an opened meeting starts, each reading the meeting again when it is done: a
// whole-meeting transcription made again, then its summary, as after a finish; the summary of
// a meeting that has none. Loads of a meeting go one after the other: the native side refuses
// a load while another one runs, and a finished summary both answers and sends "todo:list".
import { useCallback, useRef } from "react";
import { errorText } from "../../ipc/bridge";
import { loadSession, processSession, retryBatchTranscription, unwrap, type CalendarClaim } from "./meetingsApi";
import type { MeetingsAction } from "./meetingsModel";

export function useMeetingRuns(dispatch: (action: MeetingsAction) => void) {
  const loads = useRef<Promise<unknown>>(Promise.resolve());
  const load = useCallback((id: string, claim?: CalendarClaim) => {
    const next = loads.current.catch(() => undefined).then(() => loadSession(id, claim));
    loads.current = next;
    return next;
  }, []);

  const summarize = useCallback(async (id: string) => {
    dispatch({ type: "summaryStarted", id });
    try {
      const envelope = await processSession(id);
      if (!envelope.success) {
        dispatch({ type: "summaryEnded", id, error: envelope.error ?? "The summary failed", meeting: null });
        return;
      }
      const meeting = unwrap(await load(id));
      dispatch({ type: "summaryEnded", id, error: null, meeting });
    } catch (error) {
      dispatch({ type: "summaryEnded", id, error: errorText(error), meeting: null });
    }
  }, [dispatch, load]);

  // A transcript made again gets its summary made again, as a finish would.
  const retry = useCallback(
    async (id: string) => {
      dispatch({ type: "retryStarted", id });
      try {
        const envelope = await retryBatchTranscription(id);
        if (!envelope.success) {
          dispatch({ type: "retryEnded", id, error: envelope.error ?? "Transcription failed", meeting: null });
          return;
        }
        const meeting = unwrap(await load(id));
        dispatch({ type: "retryEnded", id, error: null, meeting });
      } catch (error) {
        dispatch({ type: "retryEnded", id, error: errorText(error), meeting: null });
        return;
      }
      await summarize(id);
    },
    [dispatch, load, summarize],
  );

  return { load, summarize, retry };
}
