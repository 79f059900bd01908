// "Re-correct with files" of an opened meeting: files picked in the open panel or dropped here
// are attached and the whole meeting is corrected again with them. The meeting's "processing"
// state is shown while it runs, then one result line (the notes in force, the to-dos attached
// to files, whether the summary was rewritten) and the meeting as it is now stored; a failure
// goes to the error dialog with its own text.
import { useEffect, useRef, useState, type DragEvent } from "react";
import { reportFailure } from "../../errors/errors";
import { countText } from "../../i18n/catalogs";
import { errorText, invoke, listen, type Unlisten } from "../../ipc/bridge";
import { pathsFromUriList } from "./attachmentTray";
import { loadSession, unwrap, type Envelope, type LoadedSession } from "./meetingsApi";
import { meetingsText } from "./meetingsText";

type Applied = {
  sessionId: string;
  summaryChanged: boolean;
  notesCount: number;
  boundCount: number;
  contextCorrectionApplied?: boolean;
  error?: string;
};

function appliedOf(payload: unknown, sessionId: string): Applied | null {
  const p = payload as Partial<Applied> | null;
  return p?.sessionId === sessionId && typeof p.notesCount === "number" && typeof p.boundCount === "number"
    ? (p as Applied)
    : null;
}

export function RecorrectSession({
  sessionId,
  language,
  onRefreshed,
}: {
  sessionId: string;
  language: string | null;
  // The meeting as stored after the run, and whether the correction used all its files.
  onRefreshed: (meeting: LoadedSession, applied: boolean) => void;
}) {
  const t = meetingsText(language);
  const [running, setRunning] = useState(false);
  const runningNow = useRef(false);
  const [processing, setProcessing] = useState(false);
  const [result, setResult] = useState<string | null>(null);
  // The error the outcome event already put on screen, not to be shown twice.
  const announced = useRef<string | null>(null);
  const refreshed = useRef(onRefreshed);
  refreshed.current = onRefreshed;

  useEffect(() => {
    let gone = false;
    const stops: Unlisten[] = [];
    const keep = (stop: Unlisten) => (gone ? stop() : stops.push(stop));
    listen("session:state_changed", (payload) => {
      const p = payload as { sessionId?: unknown; state?: unknown } | null;
      // Opening the meeting again during the run (the lists follow its events) announces
      // its stored state: the run's own "processing" stands until the run answers.
      if (p?.sessionId === sessionId && (p.state === "processing" || !runningNow.current)) {
        setProcessing(p.state === "processing");
      }
    })
      .then(keep)
      .catch((error) => console.warn("session state events unavailable", errorText(error)));
    const text = meetingsText(language);
    listen("correction:applied", (payload) => {
      const applied = appliedOf(payload, sessionId);
      if (!applied) return;
      const summary = text(applied.summaryChanged ? "recorrectFiles.summaryChanged" : "recorrectFiles.summaryKept");
      setResult(
        text("recorrectFiles.result", {
          notes: countText(language, "chatbot.meetings.recorrectFiles.notes", applied.notesCount),
          bound: countText(language, "chatbot.meetings.recorrectFiles.bound", applied.boundCount),
          summary,
        }),
      );
      if (applied.error) {
        announced.current = applied.error;
        reportFailure(applied.error);
      }
      loadSession(sessionId)
        .then((envelope) => !gone && refreshed.current(unwrap(envelope), applied.contextCorrectionApplied === true))
        .catch((error) => console.warn("re-corrected meeting not read again", sessionId, errorText(error)));
    })
      .then(keep)
      .catch((error) => console.warn("correction events unavailable", errorText(error)));
    return () => {
      gone = true;
      stops.forEach((stop) => stop());
    };
  }, [sessionId, language]);

  const recorrect = async (paths: string[]) => {
    if (paths.length === 0) return;
    setRunning(true);
    runningNow.current = true;
    setResult(null);
    announced.current = null;
    try {
      const envelope = await invoke<Envelope<null>>("recorrect_session", { sessionId, newContextPaths: paths });
      if (!envelope.success && envelope.error !== announced.current) reportFailure(envelope.error ?? "");
    } catch (error) {
      reportFailure(errorText(error));
    } finally {
      runningNow.current = false;
      setRunning(false);
      setProcessing(false);
    }
  };

  const pick = async () => {
    try {
      await recorrect(await invoke<string[]>("pick_files"));
    } catch (error) {
      reportFailure(errorText(error));
    }
  };

  const onDrop = (event: DragEvent<HTMLElement>) => {
    event.preventDefault();
    if (!running) void recorrect(pathsFromUriList(event.dataTransfer.getData("text/uri-list")));
  };

  return (
    <span
      className="meetings-recorrect-files"
      data-testid="recorrect-session-drop"
      aria-label={t("recorrectFiles.drop")}
      title={t("recorrectFiles.drop")}
      onDragOver={(event) => event.preventDefault()}
      onDrop={onDrop}>
      <button
        type="button"
        className="meetings-recorrect-files-button"
        data-testid="recorrect-session-button"
        disabled={running}
        onClick={() => void pick()}>
        {t("recorrectFiles.button")}
      </button>
      {running || processing ? (
        <span className="muted meetings-recorrect-files-progress" role="status" data-testid="recorrect-session-processing">
          {processing ? t("state.processing") : t("recorrectFiles.running")}
        </span>
      ) : null}
      {result !== null && !running ? (
        <span className="meetings-recorrect-files-result" role="status" data-testid="recorrect-session-result">
          {result}
        </span>
      ) : null}
    </span>
  );
}
