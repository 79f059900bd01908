// The opened meeting's Vocabulary panel: the names and terms the meeting uses, each with where
// its spelling came from, how often its respelling was applied and whether a change of it waits
// for review; adding, editing (kind, meaning, alias spellings), removing behind a confirmation,
// marking reviewed, undoing the last change and "Correct in this meeting". Every change names
// the account and the memory revision the panel read, so a change made meanwhile is refused;
// each refusal goes to the error dialog with its text. Read each time it opens and again on
// "memory:updated"; a change the memory kept but the meeting could not follow is handed to
// `onMeetingPending`, whose notice outlasts the panel.
import { useCallback, useEffect, useRef, useState } from "react";
import { reportFailure } from "../../errors/errors";
import { errorText, listen } from "../../ipc/bridge";
import { getMemorySettings } from "../../ipc/commands";
import {
  applyMemoryCorrection,
  changeSessionVocabulary,
  getSessionMemory,
  isChangeResult,
  isMeetingVocabulary,
  type MeetingVocabulary,
  type MeetingVocabularyRefresh,
  type VocabularyChange,
  type VocabularyRow,
} from "./vocabularyApi";
import { needsReread, reviewable, termEdit, vocabularyText, type VocabularyText } from "./vocabularyModel";
import { VocabularyTermEditor } from "./VocabularyTermEditor";
import { TermCorrection } from "./TermCorrection";
import { TermAddForm, type NewTerm } from "../TermAddForm";

type Shown =
  | { status: "loading" }
  | { status: "signedOut" }
  | { status: "failed"; error: string }
  | { status: "ready"; vocabulary: MeetingVocabulary };

type Opened = { key: string; action: "edit" | "remove" | "correct" } | null;

const rowKey = (row: VocabularyRow) => `${row.original}\u0000${row.term}`;

export function VocabularyPanel(props: {
  sessionId: string;
  language: string | null;
  onRefreshed: (refresh: MeetingVocabularyRefresh) => void;
  onMeetingPending: () => void;
}) {
  const { sessionId } = props;
  const t = vocabularyText(props.language);
  const [shown, setShown] = useState<Shown>({ status: "loading" });
  // The account and memory revision the rows were read for.
  const read = useRef<{ account: number; revision: string } | null>(null);
  const asked = useRef(0);
  const gone = useRef(false);

  const reload = useCallback(async () => {
    const ask = ++asked.current;
    try {
      const memory = await getMemorySettings();
      if (memory.accountId === null) {
        if (ask === asked.current && !gone.current) setShown({ status: "signedOut" });
        return;
      }
      const vocabulary: unknown = await getSessionMemory(memory.accountId, sessionId);
      if (ask !== asked.current || gone.current) return;
      if (!isMeetingVocabulary(vocabulary)) throw new Error(`Unexpected answer: ${errorText(vocabulary)}`);
      read.current = { account: memory.accountId, revision: memory.revision };
      setShown({ status: "ready", vocabulary });
    } catch (error) {
      if (ask === asked.current && !gone.current) setShown({ status: "failed", error: errorText(error) });
    }
  }, [sessionId]);

  useEffect(() => {
    gone.current = false;
    let unlisten: (() => void) | undefined;
    listen<{ accountId?: number | null } | null>("memory:updated", (payload) => {
      const account = read.current?.account ?? null;
      if (account === null || payload?.accountId === account) void reload();
    })
      .then((stop) => (gone.current ? stop() : (unlisten = stop)))
      .catch((error) => console.warn("memory events unavailable", errorText(error)));
    void reload();
    return () => {
      gone.current = true;
      unlisten?.();
    };
  }, [reload]);

  const [busy, setBusy] = useState(false);
  const [opened, setOpened] = useState<Opened>(null);

  // Runs one command for the account and revision shown; a refusal is reported and gives null.
  const run = async <T,>(work: (account: number, revision: string) => Promise<T>): Promise<T | null> => {
    const ids = read.current;
    if (!ids) return null;
    setBusy(true);
    try {
      return await work(ids.account, ids.revision);
    } catch (error) {
      const text = errorText(error);
      reportFailure(text);
      if (needsReread(text)) {
        setOpened(null);
        void reload();
      }
      return null;
    } finally {
      if (!gone.current) setBusy(false);
    }
  };
  // A committed change: the meeting takes what it rewrote, the rows are read again.
  const settle = (answer: unknown): boolean => {
    if (answer === null || gone.current) return false;
    if (!isChangeResult(answer)) {
      reportFailure(`Unexpected answer to a vocabulary change: ${errorText(answer)}`);
      void reload();
      return false;
    }
    if (read.current && typeof answer.memory.revision === "string") read.current.revision = answer.memory.revision;
    if (answer.kind === "applied") props.onRefreshed(answer.meeting);
    else props.onMeetingPending();
    setOpened(null);
    void reload();
    return true;
  };
  const change = async (what: VocabularyChange) =>
    settle(await run((account, revision) => changeSessionVocabulary(account, revision, sessionId, what)));

  const add = async (entry: NewTerm) => {
    const meaning = entry.meaning.trim();
    const what: VocabularyChange = { mode: "add", term: entry.term.trim(), kind: entry.kind };
    if (meaning !== "") what.meaning = meaning;
    return change(what);
  };

  const vocabulary = shown.status === "ready" ? shown.vocabulary : null;
  return (
    <section className="vocabulary-panel" data-testid="vocabulary-panel" aria-label={t("title")}>
      <h2>{t("title")}</h2>
      <p className="row-hint">{t("hint")}</p>
      {shown.status === "loading" ? <p className="muted">{t("loading")}</p> : null}
      {shown.status === "signedOut" ? <p className="muted">{t("signedOut")}</p> : null}
      {shown.status === "failed" ? (
        <p className="error" role="alert" data-testid="vocabulary-problem">
          {t("unreadable", { error: shown.error })}
        </p>
      ) : null}
      {vocabulary ? (
        <>
          <div className="vocabulary-actions">
            <span className="row-hint" data-testid="vocabulary-corrected">
              {t("corrected", { count: String(vocabulary.correctedOccurrences) })}
            </span>
            <button
              type="button"
              data-testid="vocabulary-undo"
              disabled={busy || vocabulary.undoToken === null}
              onClick={() => vocabulary.undoToken !== null && void change({ mode: "undo", token: vocabulary.undoToken })}
            >
              {t("undo")}
            </button>
          </div>
          {vocabulary.entries.length === 0 ? <p className="muted">{t("empty")}</p> : null}
          <ul className="vocabulary-rows">
            {vocabulary.entries.map((row) => {
              const key = rowKey(row);
              const action = opened?.key === key ? opened.action : null;
              return (
                <li key={key} className="vocabulary-row" data-testid="vocabulary-row">
                  <RowText row={row} t={t} />
                  <div className="row-actions">
                    <button type="button" data-testid="vocabulary-edit-open" disabled={busy} onClick={() => setOpened({ key, action: "edit" })}>
                      {t("edit")}
                    </button>
                    <button type="button" data-testid="vocabulary-remove-open" disabled={busy} onClick={() => setOpened({ key, action: "remove" })}>
                      {t("remove")}
                    </button>
                    <button type="button" data-testid="vocabulary-correct-open" disabled={busy} onClick={() => setOpened({ key, action: "correct" })}>
                      {t("correct")}
                    </button>
                    {reviewable(row) ? (
                      <button
                        type="button"
                        data-testid="vocabulary-reviewed"
                        disabled={busy}
                        onClick={() => void change({ mode: "reviewed", terms: [row.term] })}
                      >
                        {t("reviewed")}
                      </button>
                    ) : null}
                  </div>
                  {action === "remove" ? (
                    <div className="confirm" role="alertdialog" data-testid="vocabulary-remove-confirm">
                      <p>{t("removeConfirm", { term: row.term })}</p>
                      <button
                        type="button"
                        data-testid="vocabulary-remove-yes"
                        disabled={busy}
                        onClick={() => void change({ mode: "remove", original: row.original, expectedTerm: row.term })}
                      >
                        {t("remove")}
                      </button>
                      <button type="button" data-testid="vocabulary-remove-no" onClick={() => setOpened(null)}>
                        {t("keep")}
                      </button>
                    </div>
                  ) : null}
                  {action === "edit" ? (
                    <VocabularyTermEditor
                      row={row}
                      busy={busy}
                      t={t}
                      onSave={(form) => {
                        const edit = termEdit(row, form);
                        if (edit) void change(edit);
                        else setOpened(null);
                      }}
                      onCancel={() => setOpened(null)}
                    />
                  ) : null}
                  {action === "correct" ? (
                    <TermCorrection
                      sessionId={sessionId}
                      row={row}
                      busy={busy}
                      t={t}
                      run={run}
                      onApply={(request, stamp) =>
                        void run((account, revision) => applyMemoryCorrection(account, revision, request, stamp)).then(settle)
                      }
                      onCancel={() => setOpened(null)}
                    />
                  ) : null}
                </li>
              );
            })}
          </ul>
          <TermAddForm prefix="vocabulary" t={t} busy={busy} onAdd={add} />
        </>
      ) : null}
    </section>
  );
}

// A row's spelling and what is known of it, all as text.
function RowText({ row, t }: { row: VocabularyRow; t: VocabularyText }) {
  const marks = [t(`kinds.${row.kind}`), t(`sources.${row.source}`)];
  if (row.original !== row.term) marks.push(t("heardAs", { original: row.original }));
  if (row.occurrences > 0) marks.push(t("occurrences", { count: String(row.occurrences) }));
  return (
    <>
      <div className="row">
        <span className="row-label" data-testid="vocabulary-term">
          {row.term}
        </span>
        {row.fromMemory ? (
          <span className="vocabulary-mark" data-testid="vocabulary-from-memory">
            {t("fromMemory")}
          </span>
        ) : null}
        {row.pending ? (
          <span className="vocabulary-mark pending" data-testid="vocabulary-pending">
            {row.previous !== row.term ? t("pendingFrom", { previous: row.previous }) : t("pending")}
          </span>
        ) : null}
      </div>
      <p className="row-hint" data-testid="vocabulary-row-hint">
        {marks.join(" · ")}
      </p>
      {row.provenance?.meaning ? (
        <p className="row-hint" data-testid="vocabulary-meaning">
          {row.provenance.meaning}
        </p>
      ) : null}
    </>
  );
}

// The memory kept a change that the meeting's files could not take: said until dismissed.
export function VocabularyPendingNotice(props: { language: string | null; onDismiss: () => void }) {
  const t = vocabularyText(props.language);
  return (
    <div className="notice vocabulary-saved-only" role="alert" data-testid="vocabulary-pending-notice">
      <p>{t("meetingPending")}</p>
      <button type="button" data-testid="vocabulary-pending-dismiss" onClick={props.onDismiss}>
        {t("dismiss")}
      </button>
    </div>
  );
}
