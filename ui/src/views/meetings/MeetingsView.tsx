// The chat window's meetings: the list of meetings with content and, once one is opened, its
// summary notes and their sources, then its transcript, with the notice of an interrupted recording when the native side sends one.
import { useCallback, useEffect, useReducer, useRef } from "react";
import { claimErrors } from "../../errors/errors";
import { errorText, listen, type Unlisten } from "../../ipc/bridge";
import {
  CAPTURE_INTERRUPTED,
  getSessionById,
  listSessions,
  loadSession,
  retryBatchTranscription,
  unwrap,
} from "./meetingsApi";
import {
  initialMeetingsState,
  meetingsReducer,
  noteBlocks,
  transcriptionFailure,
  shownLines,
  stateLabel,
  type MeetingRow,
  type OpenMeeting,
  type TranscriptionRetry,
} from "./meetingsModel";
import "./meetings.css";

export function MeetingsView() {
  const [state, dispatch] = useReducer(meetingsReducer, initialMeetingsState);
  // The interrupted-capture notice of a meeting being opened is shown here, not as an error.
  const opening = useRef(false);
  opening.current = state.open.status === "loading" || state.open.status === "open";
  // A whole-meeting transcription failure of the meeting shown is shown with it instead.
  const current = useRef(state);
  current.current = state;

  useEffect(() => {
    const stops: Unlisten[] = [];
    let gone = false;
    const keep = (stop: Unlisten) => (gone ? stop() : stops.push(stop));
    const follow = async (payload: unknown) => {
      const id = (payload as { sessionId?: unknown } | null)?.sessionId;
      if (typeof id !== "string" || id === "") return;
      try {
        const meeting = unwrap(await getSessionById(id));
        if (!gone) dispatch({ type: "meetingChanged", meeting });
      } catch (error) {
        console.warn("meeting record unreadable", id, errorText(error));
      }
    };
    const unclaim = claimErrors((payload) => {
      if (payload.code === CAPTURE_INTERRUPTED) return opening.current;
      const shown = current.current;
      const failed = transcriptionFailure(shown, payload);
      return failed !== null && shown.open.status === "open" && shown.open.meeting.id === failed.id;
    });
    listen("error", (payload) => dispatch({ type: "errorEvent", payload }))
      .then(keep)
      .catch((error) => console.warn("error events unavailable", errorText(error)));
    listen("session:state_changed", (payload) => void follow(payload))
      .then(keep)
      .catch((error) => console.warn("session state events unavailable", errorText(error)));
    listen("pipeline:progress", (payload) => {
      const progress = payload as { stage?: unknown; percent?: unknown } | null;
      if (progress?.stage === "batch_transcription" && typeof progress.percent === "number") {
        dispatch({ type: "retryProgress", percent: progress.percent });
      }
    })
      .then(keep)
      .catch((error) => console.warn("progress events unavailable", errorText(error)));
    listen("session:discarded", (payload) => {
      const id = (payload as { sessionId?: unknown } | null)?.sessionId;
      if (typeof id === "string") dispatch({ type: "discarded", id });
    })
      .then(keep)
      .catch((error) => console.warn("discard events unavailable", errorText(error)));
    return () => {
      gone = true;
      unclaim();
      stops.forEach((stop) => stop());
    };
  }, []);

  useEffect(() => {
    let live = true;
    (async () => {
      try {
        const entries = unwrap(await listSessions());
        if (!live) return;
        dispatch({ type: "listLoaded", entries });
        // The list rows carry no state: each meeting's record tells it.
        await Promise.all(
          entries
            .filter((entry) => entry.isMeeting)
            .map(async (entry) => {
              try {
                const session = unwrap(await getSessionById(entry.id));
                if (live) dispatch({ type: "stateKnown", id: entry.id, state: session.state });
              } catch (error) {
                console.warn("meeting record unreadable", entry.id, errorText(error));
              }
            }),
        );
      } catch (error) {
        if (live) dispatch({ type: "listFailed", error: errorText(error) });
      }
    })();
    return () => {
      live = false;
    };
  }, []);

  const open = useCallback(async (id: string) => {
    dispatch({ type: "openStarted", id });
    try {
      const meeting = unwrap(await loadSession(id));
      dispatch({ type: "openLoaded", id, meeting });
    } catch (error) {
      dispatch({ type: "openFailed", id, error: errorText(error) });
    }
  }, []);

  const retry = useCallback(async (id: string) => {
    dispatch({ type: "retryStarted", id });
    try {
      const envelope = await retryBatchTranscription(id);
      if (!envelope.success) {
        dispatch({ type: "retryEnded", id, error: envelope.error ?? "Transcription failed", meeting: null });
        return;
      }
      const meeting = unwrap(await loadSession(id));
      dispatch({ type: "retryEnded", id, error: null, meeting });
    } catch (error) {
      dispatch({ type: "retryEnded", id, error: errorText(error), meeting: null });
    }
  }, []);

  if (state.open.status !== "none") {
    const openedId = state.open.status === "open" ? state.open.meeting.id : null;
    const failure = openedId ? state.transcriptionFailures[openedId] : undefined;
    const running = state.retry !== null && state.retry.id === openedId ? state.retry : null;
    return (
      <main className="meetings">
        <button
          type="button"
          className="meetings-back"
          data-testid="header-history-button"
          onClick={() => dispatch({ type: "closed" })}>
          ← Meetings
        </button>
        {state.notice ? (
          <p className="meetings-notice" role="alert">
            {state.notice}
          </p>
        ) : null}
        {openedId && (failure || running) ? (
          <TranscriptionFailure text={failure ?? null} running={running} onRetry={() => void retry(openedId)} />
        ) : null}
        <OpenedMeeting open={state.open} />
      </main>
    );
  }

  return (
    <main className="meetings">
      <h1>Meetings</h1>
      {state.list.status === "loading" ? <p className="muted">Loading meetings…</p> : null}
      {state.list.status === "failed" ? <p className="error">{state.list.error}</p> : null}
      {state.list.status === "ready" && state.list.rows.length === 0 ? (
        <p className="muted">No meetings yet.</p>
      ) : null}
      {state.list.status === "ready" && state.list.rows.length > 0 ? (
        <ul className="meetings-list">
          {state.list.rows.map((row) => (
            <MeetingListRow key={row.id} row={row} onOpen={open} />
          ))}
        </ul>
      ) : null}
    </main>
  );
}

function MeetingListRow({ row, onOpen }: { row: MeetingRow; onOpen: (id: string) => void }) {
  return (
    <li>
      <button
        type="button"
        className="meetings-row"
        data-testid="session-history-row"
        data-session-id={row.id}
        data-meeting-id={row.id}
        onClick={() => onOpen(row.id)}
      >
        <span className="meetings-title">{row.title}</span>
        <span className="meetings-meta">
          <time dateTime={row.date}>{row.date}</time>
          <span className={`meetings-state state-${row.state ?? "unknown"}`}>{stateLabel(row.state)}</span>
        </span>
      </button>
    </li>
  );
}

function TranscriptionFailure({
  text,
  running,
  onRetry,
}: {
  text: string | null;
  running: TranscriptionRetry | null;
  onRetry: () => void;
}) {
  return (
    <div className="meetings-transcription-failure" role="alert" data-testid="batch-transcription-failure">
      {text ? <p>{text}</p> : null}
      <button type="button" data-testid="retry-transcription-button" disabled={running !== null} onClick={onRetry}>
        Retry transcription
      </button>
      {running ? (
        <span className="muted" data-testid="retry-transcription-progress">
          {running.percent === null ? "Transcribing the meeting again…" : `Transcribing the meeting again… ${running.percent}%`}
        </span>
      ) : null}
    </div>
  );
}

function OpenedMeeting({ open }: { open: Exclude<OpenMeeting, { status: "none" }> }) {
  if (open.status === "loading") return <p className="muted">Opening the meeting…</p>;
  if (open.status === "failed") return <p className="error">{open.error}</p>;
  const meeting = open.meeting;
  const lines = shownLines(meeting);
  const notes = meeting.notes ?? [];
  const citations = meeting.summaryCitations ?? [];
  return (
    <article className="meetings-opened" data-meeting-id={meeting.id}>
      <h1>{meeting.name}</h1>
      {notes.length > 0 ? (
        <section className="meetings-summary" aria-label="Summary">
          {notes.map((note) => (
            <div key={note.id} className="meetings-note">
              {noteBlocks(note.content).map((block, i) =>
                block.kind === "heading" ? (
                  <h2 key={i}>{block.text}</h2>
                ) : (
                  <p key={i} className={block.kind === "item" ? "meetings-note-item" : undefined}>
                    {block.text}
                  </p>
                ),
              )}
            </div>
          ))}
          {citations.length > 0 ? (
            <>
              <h2>Sources</h2>
              <ul className="meetings-citations">
                {citations.map((citation, i) => (
                  <li key={i} className={citation.actionItem ? "meetings-citation action" : "meetings-citation"}>
                    {citation.bulletText}
                  </li>
                ))}
              </ul>
            </>
          ) : null}
        </section>
      ) : null}
      {lines.length === 0 ? <p className="muted">This meeting has no transcript.</p> : null}
      <ol className="meetings-transcript">
        {lines.map((line) => (
          <li key={line.id} className="meetings-line">
            <span className="meetings-line-head">
              <span className="meetings-speaker">{line.speaker}</span>
              <span className="meetings-time">{line.time}</span>
            </span>
            <span className="meetings-text">{line.text}</span>
          </li>
        ))}
      </ol>
    </article>
  );
}
