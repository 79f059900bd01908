// The settings section of the signed-in account's vocabulary memory: the remembered names and
// terms in file order with their kind and source, the notice of what the last meeting added,
// a warning when the memory is full or cannot be used, and how many spellings a model request
// receives. Read again whenever "memory:updated" names the account shown, and after a sign-in,
// an account switch or a sign-out ("auth:changed", "auth:logout"), the previous account's
// memory gone from the section at once. The notice names its meeting by its title while the
// meeting can be read, else by its id.
//
// The person looks after the memory here: the switch, dismissing or undoing the notice's
// addition, undoing the last change, adding, editing and (after a confirmation) removing an
// entry, its details and opening vocabulary.md. Every change names the account and, where it
// rewrites an entry, the revision shown, so a change made meanwhile in an editor is refused,
// reported in the error dialog, and the memory is read again.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, listen } from "../ipc/bridge";
import { translate } from "../i18n/catalogs";
import {
  addMemoryEntry,
  dismissMemoryNotice,
  editMemoryEntry,
  getMemoryEntryDetails,
  getMemorySettings,
  openMemoryFile,
  removeMemoryEntry,
  setMemoryEnabled,
  undoMemoryChange,
  type MemoryEntry,
  type MemoryEntryDetails,
  type MemorySnapshot,
} from "../ipc/commands";
import { reportFailure } from "../errors/errors";
import { getSessionById, unwrap } from "./meetings/meetingsApi";
import { MemoryEntryEditor, memoryEntryEdit } from "./MemoryEntryEditor";
import { MemoryEntryDetailsView } from "./MemoryEntryDetails";
import { TermAddForm, type NewTerm } from "./TermAddForm";

// Refusals after which the panel no longer shows the memory as it is.
const STALE_CODES = ["memory:edit_conflict", "memory:account_changed"];

export function MemorySection(props: { language: string | null }) {
  const t = (path: string, values?: Record<string, string>) =>
    translate(props.language, `settings.memory.${path}`, values);
  const [snapshot, setSnapshot] = useState<MemorySnapshot | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const shown = useRef<MemorySnapshot | null>(null);
  const gone = useRef(false);

  // Only the latest read is shown: one begun before an account change may answer after it.
  const reads = useRef(0);
  const reload = useCallback(() => {
    const read = ++reads.current;
    getMemorySettings()
      .then((next) => {
        if (gone.current || read !== reads.current) return;
        shown.current = next;
        setSnapshot(next);
        setProblem(null);
      })
      .catch((error) => {
        if (!gone.current && read === reads.current) setProblem(errorText(error));
      });
  }, []);

  useEffect(() => {
    gone.current = false;
    let unlisten: (() => void) | undefined;
    listen<{ accountId: number | null }>("memory:updated", (payload) => {
      const account = shown.current?.accountId ?? null;
      if (account === null || payload?.accountId === account) reload();
    })
      .then((stop) => (gone.current ? stop() : (unlisten = stop)))
      .catch((error) => setProblem(errorText(error)));
    const accountChanged = () => {
      shown.current = null;
      setSnapshot(null);
      reload();
    };
    const stops = ["auth:changed", "auth:logout"].map((event) => listen(event, accountChanged));
    stops.forEach((stop) => stop.catch((error) => setProblem(errorText(error))));
    reload();
    return () => {
      gone.current = true;
      unlisten?.();
      stops.forEach((stop) => stop.then((off) => off()).catch(() => {}));
    };
  }, [reload]);

  const noticeMeeting = snapshot?.notice?.sessionId ?? null;
  const [meetingTitle, setMeetingTitle] = useState<{ id: string; name: string } | null>(null);
  useEffect(() => {
    if (!noticeMeeting) return;
    let current = true;
    getSessionById(noticeMeeting)
      .then((envelope) => {
        const name = unwrap(envelope).name;
        if (current && name) setMeetingTitle({ id: noticeMeeting, name });
      })
      // A meeting that is gone or unreadable is named by its id.
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, [noticeMeeting]);
  const meetingLabel = (id: string) => (meetingTitle?.id === id ? meetingTitle.name : id);

  const [busy, setBusy] = useState(false);
  const [editing, setEditing] = useState<string | null>(null);
  const [removing, setRemoving] = useState<string | null>(null);
  const [details, setDetails] = useState<{ term: string; details: MemoryEntryDetails } | null>(null);

  // Runs one command of the panel; a refusal goes to the error dialog. True when it succeeded.
  const run = async <T,>(work: (account: number) => Promise<T>, apply?: (answer: T) => void) => {
    const account = shown.current?.accountId;
    if (account === null || account === undefined) return false;
    setBusy(true);
    try {
      const answer = await work(account);
      if (gone.current) return false;
      if (apply) apply(answer);
      return true;
    } catch (error) {
      const text = errorText(error);
      reportFailure(text);
      if (STALE_CODES.some((code) => text.includes(code))) {
        setEditing(null);
        setRemoving(null);
        reload();
      }
      return false;
    } finally {
      if (!gone.current) setBusy(false);
    }
  };
  const show = (next: MemorySnapshot) => {
    shown.current = next;
    setSnapshot(next);
  };
  const change = (work: (account: number) => Promise<MemorySnapshot>) => run(work, show);

  const add = (entry: NewTerm) => {
    const meaning = entry.meaning.trim() === "" ? null : entry.meaning;
    return change((account) => addMemoryEntry(account, entry.term, entry.kind, meaning));
  };
  const save = async (entry: MemoryEntry, form: Parameters<typeof memoryEntryEdit>[2]) => {
    const edit = memoryEntryEdit(entry, shown.current?.revision ?? "", form);
    if (!edit || (await change((account) => editMemoryEntry(account, edit)))) setEditing(null);
  };
  const openDetails = (term: string) =>
    run(
      (account) => getMemoryEntryDetails(account, term),
      (answer) => setDetails({ term, details: answer }),
    );

  const signedOut = snapshot !== null && snapshot.accountId === null;
  return (
    <section data-testid="memory-section">
      <h2>{t("title")}</h2>
      <p className="row-hint">{t("hint")}</p>
      {signedOut && <p className="muted">{t("signedOut")}</p>}
      {snapshot && !signedOut && (
        <>
          <label className="row" data-testid="memory-enabled-row">
            <input
              type="checkbox"
              data-testid="memory-enabled"
              checked={snapshot.enabled}
              disabled={busy}
              onChange={(e) => {
                const enabled = e.target.checked;
                void change((account) => setMemoryEnabled(account, enabled));
              }}
            />
            <span className="row-label">{t("enabled")}</span>
          </label>
          {!snapshot.enabled && (
            <p className="muted" data-testid="memory-off">
              {t("off")}
            </p>
          )}
          {snapshot.warning && (
            <p className="error" role="alert" data-testid="memory-warning">
              {t(`warnings.${snapshot.warning}`)}
            </p>
          )}
          {snapshot.notice && (
            <div className="notice">
              <p data-testid="memory-notice">
              {snapshot.notice.sessionId
                ? t("noticeFromMeeting", { terms: snapshot.notice.terms.join(", "), meeting: meetingLabel(snapshot.notice.sessionId) })
                : t("notice", { terms: snapshot.notice.terms.join(", ") })}
              </p>
              <button
                type="button"
                data-testid="memory-notice-dismiss"
                disabled={busy}
                onClick={() => {
                  const id = snapshot.notice!.id;
                  void change((account) => dismissMemoryNotice(account, id));
                }}
              >
                {t("dismiss")}
              </button>
              <button
                type="button"
                data-testid="memory-notice-undo"
                disabled={busy}
                onClick={() => {
                  const id = snapshot.notice!.id;
                  void change((account) => undoMemoryChange(account, id));
                }}
              >
                {t("undoAddition")}
              </button>
            </div>
          )}
          <div className="memory-section-actions">
            <button
              type="button"
              data-testid="memory-undo"
              disabled={busy || !snapshot.canUndo}
              onClick={() => void change((account) => undoMemoryChange(account, null))}
            >
              {t("undo")}
            </button>
            <button type="button" data-testid="memory-open-file" disabled={busy} onClick={() => void run(openMemoryFile)}>
              {t("openFile")}
            </button>
          </div>
          <TermAddForm prefix="memory" t={t} busy={busy} onAdd={add} />
          <p className="muted" data-testid="memory-used-count">
            {t("usedCount", { count: String(snapshot.usedCount) })}
          </p>
          {snapshot.entries.length === 0 && !snapshot.warning && <p className="muted">{t("empty")}</p>}
          <ul className="memory-entries">
            {snapshot.entries.map((entry, index) => (
              <li key={`${index}:${entry.term}`} className="memory-entry-item">
                <div className="row" data-testid="memory-entry">
                  <span className="row-label">{entry.term}</span>
                  <span className="row-hint">
                    {t(`kinds.${entry.kind}`)} · {t(`sources.${entry.source}`)}
                  </span>
                </div>
                {entry.provenance?.meaning ? (
                  <p className="row-hint" data-testid="memory-entry-meaning">
                    {entry.provenance.meaning}
                  </p>
                ) : null}
                <div className="row-actions">
                  <button type="button" data-testid="memory-entry-edit" disabled={busy} onClick={() => setEditing(entry.term)}>
                    {t("edit")}
                  </button>
                  <button type="button" data-testid="memory-entry-remove" disabled={busy} onClick={() => setRemoving(entry.term)}>
                    {t("remove")}
                  </button>
                  <button type="button" data-testid="memory-entry-details" disabled={busy} onClick={() => void openDetails(entry.term)}>
                    {t("detailsButton")}
                  </button>
                </div>
                {removing === entry.term && (
                  <div className="confirm" role="alertdialog" data-testid="memory-remove-confirm">
                    <p>{t("removeConfirm", { term: entry.term })}</p>
                    <button
                      type="button"
                      data-testid="memory-remove-yes"
                      disabled={busy}
                      onClick={async () => {
                        await change((account) => removeMemoryEntry(account, entry.term));
                        setRemoving(null);
                      }}
                    >
                      {t("remove")}
                    </button>
                    <button type="button" data-testid="memory-remove-no" onClick={() => setRemoving(null)}>
                      {t("keep")}
                    </button>
                  </div>
                )}
                {editing === entry.term && (
                  <MemoryEntryEditor
                    entry={entry}
                    t={t}
                    busy={busy}
                    onSave={(form) => void save(entry, form)}
                    onCancel={() => setEditing(null)}
                  />
                )}
                {details?.term === entry.term && (
                  <MemoryEntryDetailsView
                    term={entry.term}
                    details={details.details}
                    t={t}
                    language={props.language}
                    onClose={() => setDetails(null)}
                  />
                )}
              </li>
            ))}
          </ul>
        </>
      )}
      {problem && (
        <p className="error" role="alert">
          {problem}
        </p>
      )}
    </section>
  );
}
