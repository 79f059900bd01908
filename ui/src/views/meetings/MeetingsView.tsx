// The chat window's meetings: the list of meetings with content (a pasted transcript makes a
// new one, a first question a meeting for it) and, once one is opened, its summary notes
// (editable) and their sources, its to-dos, its context files, then its transcript, with the
// notice of an interrupted recording when the native side sends one; a meeting without a
// summary offers to make it. An opened meeting
// can be renamed, deleted, shown in the file browser and exported to Word; files dropped on
// the window or pasted on its context files are attached to it. Meetings others shared are
// offered above the list or the opened meeting, and open here once imported. A new meeting made
// current from the widget's menu ("New Session") brings the page back to the list.
import { memo, useCallback, useEffect, useMemo, useReducer, useRef, useState } from "react";
import { claimErrors, reportFailure } from "../../errors/errors";
import { PlainErrorText } from "../../errors/PlainErrorText";
import { translate } from "../../i18n/catalogs";
import { errorText, listen, type Unlisten } from "../../ipc/bridge";
import {
  addContextFiles,
  CAPTURE_INTERRUPTED,
  dropErrors,
  droppedPaths,
  FILE_DROP_EVENT,
  getSession,
  getSessionById,
  listSessions,
  notifyFileDrop,
  removeContextFile,
  succeeded,
  unwrap,
  type LoadedSession,
} from "./meetingsApi";
import {
  initialMeetingsState,
  markedParts,
  meetingsReducer,
  transcriptionFailure,
  shownLines,
  summaryMissing,
  type CitedPassage,
} from "./meetingsModel";
import { MakeSummary, TranscriptionFailure } from "./MeetingOffers";
import { MeetingHistoryOverlay, MeetingList } from "./MeetingHistory";
import { meetingsText, type MeetingsText } from "./meetingsText";
import { useMeetingRuns } from "./meetingRuns";
import { correctLine } from "./lineCorrection";
import { Composer } from "./Composer";
import type { FirstMessage, Handover } from "./firstMessage";
import { Conversation } from "./Conversation";
import { PasteTranscript } from "./PasteTranscript";
import { RebuildCitations } from "./RebuildCitations";
import { RecorrectTodos } from "./RecorrectTodos";
import { TodoList } from "./TodoList";
import { EditedFiles } from "./EditedFiles";
import type { WindowDrop } from "./attachmentTray";
import { ContextFiles } from "./ContextFiles";
import { RecorrectSession } from "./RecorrectSession";
import { MeetingVocabulary } from "./MeetingVocabulary";
import { MeetingHeader } from "./MeetingHeader";
import { ScreenshotButton, ScreenshotDialog, ScreenshotTestReport, useMeetingScreenshots } from "./MeetingScreenshots";
import { bindingsAttribute, placeScreenshots, splitAtScreenshots, type PlacedScreenshot } from "./screenshotPlacement";
import { Note } from "./SummaryNote";
import { attempt, type Dispatch } from "./meetingAction";
import { SpeakerNames } from "./SpeakerNames";
import { IncomingShares } from "./IncomingShares";
import { ReportShareHandOver } from "./ReportShareHandOver";
import { RegenerateSummary } from "./RegenerateSummary";
import { hasNamedSpeakers } from "./speakerNamesModel";
import { useCalendarHandshake } from "../sessionCalendar/chatHandshake";
import { sessionCalendarFailure, showSessionCalendar, type OpenSessionRequest } from "../sessionCalendar/sessionCalendarApi";
import "./meetings.css";

// `onOpen` hears each meeting the user opens. The view draws again when its own state or
// its properties change, not with the window around it.
export const MeetingsView = memo(function MeetingsView({
  language = null,
  onOpen,
}: { language?: string | null; onOpen?: (id: string) => void } = {}) {
  const t = (path: string) => translate(language, `chatbot.${path}`);
  const mt = meetingsText(language);
  const [state, dispatch] = useReducer(meetingsReducer, initialMeetingsState);
  // The interrupted-capture notice of a meeting being opened is shown here, not as an error.
  const opening = useRef(false);
  opening.current = state.open.status === "loading" || state.open.status === "open";
  // A whole-meeting transcription failure of the meeting shown is shown with it instead.
  const current = useRef(state);
  current.current = state;
  // The last of this page's drops on the window that went to the composer shown.
  const [windowDrop, setWindowDrop] = useState<WindowDrop | null>(null);
  const { load, summarize, retry } = useMeetingRuns(dispatch);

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
    // A new, empty meeting made current outside this page ("New Session" in the widget's menu)
    // while another is shown: the page goes back to the meetings page, whose composer starts
    // the new meeting. A meeting opened here is "loading" as it is made current, and is shown.
    const leave = async (payload: unknown) => {
      const p = payload as { sessionId?: unknown; state?: unknown } | null;
      const shown = current.current.open;
      if (typeof p?.sessionId !== "string" || p.sessionId === "" || p.state !== "idle") return;
      if (shown.status !== "open" || shown.meeting.id === p.sessionId) return;
      const over = shown.meeting.id;
      try {
        const now = unwrap(await getSession());
        if (!gone && now.id === p.sessionId && now.state === "idle") dispatch({ type: "leftFor", id: now.id, over });
      } catch (error) {
        console.warn("current meeting unknown", errorText(error));
      }
    };
    listen("session:state_changed", (payload) => {
      void follow(payload);
      void leave(payload);
    })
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
    listen("session:metadata_updated", (payload) => {
      const p = payload as { sessionId?: unknown; title?: unknown } | null;
      if (typeof p?.sessionId === "string" && typeof p.title === "string") {
        dispatch({ type: "renamed", id: p.sessionId, title: p.title });
      }
    })
      .then(keep)
      .catch((error) => console.warn("title events unavailable", errorText(error)));
    listen("transcript:replace", (payload) => dispatch({ type: "transcriptReplaced", payload }))
      .then(keep)
      .catch((error) => console.warn("transcript events unavailable", errorText(error)));
    listen("context_files:updated", (payload) => dispatch({ type: "contextFilesUpdated", payload }))
      .then(keep)
      .catch((error) => console.warn("context file events unavailable", errorText(error)));
    // A correction of the opened meeting rewrote its notes, summary and sources: read again.
    listen("correction:context_state", (payload) => {
      dispatch({ type: "contextCorrectionState", payload });
      const id = (payload as { sessionId?: unknown } | null)?.sessionId;
      const shown = current.current.open;
      if (typeof id !== "string" || shown.status !== "open" || shown.meeting.id !== id) return;
      load(id)
        .then((envelope) => dispatch({ type: "correctionRefreshed", meeting: unwrap(envelope) }))
        .catch((error) => console.warn("corrected meeting not read again", id, errorText(error)));
    })
      .then(keep)
      .catch((error) => console.warn("correction events unavailable", errorText(error)));
    // A drop on this page goes to the native side, which hands its paths back as pending
    // files; those of this page's own drop are attached to the meeting shown, or wait in the
    // composer that starts a meeting when none is open.
    let dropped: string[] | null = null;
    listen(FILE_DROP_EVENT, (payload) => {
      const refused = dropErrors(payload);
      if (refused.length > 0) reportFailure(refused.join("\n"));
      const paths = droppedPaths(payload);
      if (paths === null || (paths.length === 0 && refused.length > 0)) return;
      dropped = paths;
      notifyFileDrop(paths).catch((error) => console.warn("file drop not delivered", errorText(error)));
    })
      .then(keep)
      .catch((error) => console.warn("file drops unavailable", errorText(error)));
    listen("pending_files:dropped", (payload) => {
      const own = dropped;
      dropped = null;
      if (!own || JSON.stringify(own) !== JSON.stringify(payload)) return;
      const shown = current.current.open;
      if (own.length === 0) return;
      if (shown.status === "none") {
        setWindowDrop({ sessionId: null, paths: own });
        return;
      }
      if (shown.status !== "open") return;
      addContextFiles(own)
        .then((envelope) => {
          succeeded(envelope);
          setWindowDrop({ sessionId: shown.meeting.id, paths: own });
        })
        .catch((error) => dispatch({ type: "actionFailed", error: errorText(error) }));
    })
      .then(keep)
      .catch((error) => console.warn("pending file events unavailable", errorText(error)));
    // A summary written again (its action items from new to-dos): the meeting's notes and
    // sources are read again.
    listen("notes:produced", (payload) => {
      const id = (payload as { sessionId?: unknown } | null)?.sessionId;
      const shown = current.current.open;
      if (typeof id !== "string" || shown.status !== "open" || shown.meeting.id !== id) return;
      load(id)
        .then((envelope) => dispatch({ type: "correctionRefreshed", meeting: unwrap(envelope) }))
        .catch((error) => console.warn("summary not read again", id, errorText(error)));
    })
      .then(keep)
      .catch((error) => console.warn("note events unavailable", errorText(error)));
    // The list names no meeting: the opened meeting's own list is read again.
    listen("todo:list", () => {
      const shown = current.current.open;
      if (shown.status !== "open") return;
      const id = shown.meeting.id;
      load(id)
        .then((envelope) => dispatch({ type: "todosRefreshed", id, todos: unwrap(envelope).todos }))
        .catch((error) => console.warn("to-dos not read again", id, errorText(error)));
    })
      .then(keep)
      .catch((error) => console.warn("to-do events unavailable", errorText(error)));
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
  }, [load]);

  const live = useRef(true);
  const loadList = useCallback(async () => {
    try {
      const entries = unwrap(await listSessions());
      if (!live.current) return;
      dispatch({ type: "listLoaded", entries });
      // The list rows carry no state: each meeting's record tells it.
      await Promise.all(
        entries
          .filter((entry) => entry.isMeeting)
          .map(async (entry) => {
            try {
              const session = unwrap(await getSessionById(entry.id));
              if (live.current) dispatch({ type: "stateKnown", id: entry.id, state: session.state });
            } catch (error) {
              console.warn("meeting record unreadable", entry.id, errorText(error));
            }
          }),
      );
    } catch (error) {
      if (live.current) dispatch({ type: "listFailed", error: errorText(error) });
    }
  }, []);

  useEffect(() => {
    live.current = true;
    void loadList();
    return () => {
      live.current = false;
    };
  }, [loadList]);

  // Another account's meetings: the meeting shown belonged to the previous one.
  useEffect(() => {
    const stops: Promise<Unlisten>[] = ["auth:changed", "auth:logout"].map((event) =>
      listen(event, () => {
        dispatch({ type: "closed" });
        void loadList();
      }),
    );
    stops.forEach((stop) => stop.catch((error) => console.warn("account events unavailable", errorText(error))));
    return () => stops.forEach((stop) => stop.then((unlisten) => unlisten()).catch(() => {}));
  }, [loadList]);

  const tellOpen = useRef(onOpen);
  tellOpen.current = onOpen;
  const open = useCallback(async (id: string) => {
    dispatch({ type: "openStarted", id });
    tellOpen.current?.(id);
    try {
      const meeting = unwrap(await load(id));
      dispatch({ type: "openLoaded", id, meeting });
    } catch (error) {
      // A meeting that cannot be opened says why in the error dialog, over the list, in the
      // words of the native "error" event that comes with it, whichever arrives first.
      reportFailure(`Failed to load session: ${errorText(error)}`);
      dispatch({ type: "openFailed", id });
    }
  }, [load]);

  // The composer with no meeting open prepares one: it is listed and opened, and its composer
  // sends the first message.
  const waiting = useRef<{ sessionId: string; first: FirstMessage } | null>(null);
  const handover = useMemo<Handover>(
    () => ({
      give: (sessionId, first) => {
        waiting.current = { sessionId, first };
        void loadList();
        void open(sessionId);
      },
      take: (sessionId) => {
        const held = waiting.current;
        if (held === null || held.sessionId !== sessionId) return null;
        waiting.current = null;
        return held.first;
      },
    }),
    [loadList, open],
  );

  // A meeting the meeting calendar (or another window) asks to open: loaded claiming the
  // request, its refusal answered to that window, which shows it.
  const claim = useCallback(
    async ({ requestId, sessionId, accountScope }: OpenSessionRequest) => {
      dispatch({ type: "openStarted", id: sessionId });
      tellOpen.current?.(sessionId);
      try {
        const meeting = unwrap(await load(sessionId, { calendarRequestId: requestId, expectedAccountScope: accountScope }));
        dispatch({ type: "openLoaded", id: sessionId, meeting });
        return null;
      } catch (error) {
        dispatch({ type: "openFailed", id: sessionId });
        return errorText(error);
      }
    },
    [load],
  );
  useCalendarHandshake(claim, state.open.status === "open" ? state.open.meeting.id : null, language);
  const showCalendar = useCallback(() => {
    showSessionCalendar().catch((error) => reportFailure(sessionCalendarFailure(language, error)));
  }, [language]);

  // The meeting of a report handed back for sharing, opened unless it is shown already.
  const shownId = state.open.status === "open" ? state.open.meeting.id : state.open.status === "loading" ? state.open.id : null;
  const reportMeeting = useCallback(
    (id: string) => {
      if (shownId !== id) void open(id);
    },
    [open, shownId],
  );

  // The history shown over the meeting it was opened on; the meeting stays open beneath it.
  const [historyOver, setHistoryOver] = useState<string | null>(null);
  const historyShown = historyOver !== null && historyOver === shownId;
  const hideHistory = useCallback(() => setHistoryOver(null), []);

  // A meeting imported from a share is listed and opened like any other.
  const imported = (id: string) => {
    void loadList();
    void open(id);
  };
  const openState = state.open.status === "open" ? state.open.meeting.state : null;
  // One element in both views, so that a report's share dialog stays open as its meeting opens.
  const incoming = (
    <>
      <IncomingShares t={mt} onImported={imported} meetingBusy={openState === "executing" || openState === "processing"} />
      <ReportShareHandOver t={mt} onOpen={reportMeeting} />
    </>
  );

  if (state.open.status !== "none") {
    const shown = state.open.status === "open" ? state.open.meeting : null;
    const openedId = shown ? shown.id : null;
    const failure = openedId ? state.transcriptionFailures[openedId] : undefined;
    const running = state.retry !== null && state.retry.id === openedId ? state.retry : null;
    // An interrupted recording's saved audio can be transcribed again from its page.
    const retryable = failure !== undefined || running !== null || (state.notice !== null && state.noticeAudio);
    const summary = state.summary !== null && state.summary.id === openedId ? state.summary : null;
    return (
      <main className="meetings">
        <button
          type="button"
          className="meetings-back"
          data-testid="header-history-button"
          onClick={() => setHistoryOver(shownId)}>
          {mt("back")}
        </button>
        {incoming}
        {state.notice ? (
          <p className="meetings-notice" role="alert">
            {state.notice}
          </p>
        ) : null}
        {openedId && retryable ? (
          <TranscriptionFailure text={failure ?? null} running={running} onRetry={() => void retry(openedId)} t={mt} />
        ) : null}
        {state.actionError ? (
          <p className="error" role="alert" data-testid="meeting-action-error">
            <PlainErrorText message={state.actionError} language={language} />
          </p>
        ) : null}
        {shown ? (
          <OpenedMeeting
            meeting={shown}
            cited={state.cited}
            speakerRevision={state.speakerRevision?.id === shown.id ? state.speakerRevision.revision : null}
            dispatch={dispatch}
            handover={handover}
            dropped={windowDrop}
            language={language}>
            {running === null && (summary !== null || summaryMissing(shown)) ? (
              <MakeSummary run={summary} t={t} language={language} onMake={() => void summarize(shown.id)} />
            ) : null}
          </OpenedMeeting>
        ) : state.open.status !== "open" ? (
          <OpeningMeeting t={mt} />
        ) : null}
        {/* Last, so that the elements before keep their places in both views. */}
        {historyShown ? (
          <MeetingHistoryOverlay
            list={state.list}
            onOpen={open}
            onCalendar={showCalendar}
            onClose={hideHistory}
            t={mt}
            language={language}
          />
        ) : null}
      </main>
    );
  }

  // A meeting made of a pasted transcript is listed and opened; one whose model step failed
  // is listed, to be opened for its summary.
  const made = (id: string) => {
    void loadList();
    void open(id);
  };

  // With no meeting open the history is the page.
  return (
    <main className="meetings" data-testid="session-history-backdrop">
      <h1>{mt("title")}</h1>
      {incoming}
      <Composer key="composer-start" sessionId={null} language={language} handover={handover} dropped={windowDrop} />
      <PasteTranscript onMade={made} onFailed={() => void loadList()} language={language} />
      <MeetingList list={state.list} onOpen={open} onCalendar={showCalendar} t={mt} language={language} />
    </main>
  );
});

function OpeningMeeting({ t }: { t: MeetingsText }) {
  return <p className="muted">{t("opening")}</p>;
}


// `children` stand where the summary goes.
function OpenedMeeting({
  meeting,
  cited,
  speakerRevision,
  dispatch,
  handover,
  dropped,
  children,
  language,
}: {
  meeting: LoadedSession;
  cited: CitedPassage | null;
  speakerRevision: number | null;
  dispatch: Dispatch;
  handover: Handover;
  dropped: WindowDrop | null;
  children?: React.ReactNode;
  language: string | null;
}) {
  const t = meetingsText(language);
  const lines = shownLines(meeting, language);
  const notes = meeting.notes ?? [];
  const citations = meeting.summaryCitations ?? [];
  const correctionNotes = meeting.correctionNotes ?? [];
  const citedLine = useRef<HTMLLIElement>(null);
  useEffect(() => citedLine.current?.scrollIntoView?.({ block: "center" }), [cited]);
  // The id of the meeting whose vocabulary panel is open under its header.
  const [vocabulary, setVocabulary] = useState<string | null>(null);
  const vocabularyOpen = vocabulary === meeting.id;
  const screenshots = useMeetingScreenshots(meeting.id);
  const placed = useMemo(() => placeScreenshots(lines, screenshots.references), [lines, screenshots.references]);
  const [openShot, setOpenShot] = useState<PlacedScreenshot | null>(null);
  const numbers = new Map<string, number>();
  for (const line of lines) for (const shot of placed.get(line.id) ?? []) numbers.set(`${line.id}/${shot.reference.imageFile}/${shot.reference.transcriptId}`, numbers.size + 1);
  return (
    <article className="meetings-opened" data-meeting-id={meeting.id}>
      <MeetingHeader
        meeting={meeting}
        dispatch={dispatch}
        language={language}
        vocabularyOpen={vocabularyOpen}
        onVocabulary={() => setVocabulary(vocabularyOpen ? null : meeting.id)}
      />
      <MeetingVocabulary
        key={`vocabulary-${meeting.id}`}
        sessionId={meeting.id}
        open={vocabularyOpen}
        language={language}
        dispatch={dispatch}
      />
      {children}
      {notes.length > 0 ? (
        <section className="meetings-summary" aria-label={t("summary")}>
          <RegenerateSummary
            key={`regenerate-${meeting.id}`}
            sessionId={meeting.id}
            notes={notes}
            revision={speakerRevision}
            language={language}
            dispatch={dispatch}
          />
          {/* Keyed by the meeting and the place, not the note's id (two notes may share one): a
              fresh read that brings a new note there (a summary regenerated in another window)
              keeps an open draft, whose save is then refused as changed meanwhile. */}
          {notes.map((note, i) => (
            <Note key={`${meeting.id}:${i}`} note={note} notes={notes} sessionId={meeting.id} dispatch={dispatch} t={t} />
          ))}
          {citations.length > 0 ? (
            <>
              <h2>{t("sources")}</h2>
              <ul className="meetings-citations">
                {citations.map((citation, i) => (
                  <li key={i} className={citation.actionItem ? "meetings-citation action" : "meetings-citation"}>
                    <button
                      type="button"
                      className="meetings-citation-open"
                      disabled={citation.lineIds.length === 0 && !citation.passages?.length}
                      onClick={() => dispatch({ type: "cited", citation })}>
                      {citation.bulletText}
                    </button>
                  </li>
                ))}
              </ul>
            </>
          ) : null}
          <RebuildCitations
            key={meeting.id}
            sessionId={meeting.id}
            onRebuilt={(citations) => dispatch({ type: "citationsRebuilt", id: meeting.id, citations })}
            language={language}
          />
        </section>
      ) : null}
      {/* Siblings need keys of their own: two with one key leave a stale copy beside the new one. */}
      <TodoList
        key={`todos-${meeting.id}`}
        sessionId={meeting.id}
        todos={meeting.todos}
        contextFiles={meeting.contextFiles}
        language={language}
        headAction={<RecorrectTodos key={`recorrect-todos-${meeting.id}`} sessionId={meeting.id} language={language} />}
      />
      <EditedFiles
        key={`files-${meeting.id}`}
        files={meeting.editedFiles}
        todos={meeting.todos}
        language={language}
      />
      <Conversation
        key={`chat-${meeting.id}`}
        sessionId={meeting.id}
        messages={meeting.chatMessages ?? []}
        error={meeting.chatError}
        language={language}
      />
      <Composer
        key={`composer-${meeting.id}`}
        sessionId={meeting.id}
        language={language}
        handover={handover}
        dropped={dropped}
      />
      <ContextFiles
        files={meeting.contextFiles}
        applied={meeting.contextCorrectionApplied === true}
        remove={(path) => void attempt(dispatch, async () => succeeded(await removeContextFile(path)))}
        language={language}
        headAction={
          <RecorrectSession
            key={`recorrect-session-${meeting.id}`}
            sessionId={meeting.id}
            language={language}
            onRefreshed={(fresh, applied) => {
              dispatch({ type: "correctionRefreshed", meeting: fresh });
              // The files the run attached, then whether the correction used them all.
              dispatch({ type: "contextFilesUpdated", payload: { files: fresh.contextFiles.map((path) => ({ path })) } });
              dispatch({ type: "contextCorrectionState", payload: { sessionId: fresh.id, applied } });
            }}
          />
        }
      />
      {hasNamedSpeakers(meeting.transcript) ? (
        <SpeakerNames key={`speakers-${meeting.id}`} sessionId={meeting.id} language={language} dispatch={dispatch} />
      ) : null}
      <h2 className="meetings-transcript-heading">{t("transcript")}</h2>
      <ScreenshotTestReport report={screenshots.report} language={language} />
      {lines.length === 0 ? <p className="muted">{t("noTranscript")}</p> : null}
      {openShot ? (
        <ScreenshotDialog
          key={`${openShot.lineId}/${openShot.reference.imageFile}`}
          sessionId={meeting.id}
          shot={openShot}
          language={language}
          close={() => setOpenShot(null)}
          removed={() => {
            setOpenShot(null);
            screenshots.reload();
          }}
        />
      ) : null}
      <ol className="meetings-transcript">
        {lines.map((line) => {
          const isCited = cited !== null && cited.lineId === line.id;
          const marked = isCited ? correctLine(line.stored, correctionNotes, cited.range) : null;
          const parts = markedParts(marked?.text ?? line.text, marked?.range ?? null);
          const shots = placed.get(line.id) ?? [];
          return (
            <li
              key={line.id}
              ref={isCited ? citedLine : undefined}
              className={`${isCited ? "meetings-line cited" : "meetings-line"} transcript-chunk`}
              data-line-id={line.id}
              data-transcript-id={line.id}
              data-visual-reference-bindings={shots.length > 0 ? bindingsAttribute(shots) : undefined}>
              <span className="meetings-line-head">
                {line.speaker ? <span className="meetings-speaker">{line.speaker}</span> : <span />}
                <span className="meetings-time">{line.time}</span>
              </span>
              <span className="meetings-text transcript-text">
                {shots.length > 0 && !isCited ? (
                  splitAtScreenshots(line.text, shots).map((part, index) => (
                    <span key={index}>
                      {part.text}
                      {part.after.map((shot) => (
                        <ScreenshotButton
                          key={`${shot.reference.imageFile}/${shot.reference.transcriptId}`}
                          sessionId={meeting.id}
                          shot={shot}
                          number={numbers.get(`${line.id}/${shot.reference.imageFile}/${shot.reference.transcriptId}`) ?? 0}
                          language={language}
                          open={setOpenShot}
                        />
                      ))}
                    </span>
                  ))
                ) : isCited ? (
                  <>
                    {parts.before}
                    <mark className="meetings-passage">{parts.cited}</mark>
                    {parts.after}
                  </>
                ) : (
                  line.text
                )}
              </span>
            </li>
          );
        })}
      </ol>
    </article>
  );
}
