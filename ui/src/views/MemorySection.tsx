// The settings section of the signed-in account's vocabulary memory: the remembered names and
// terms in file order with their kind and source, the notice of what the last meeting added,
// a warning when the memory is full or cannot be used, and how many spellings a model request
// receives. Read again whenever "memory:updated" names the account shown. The notice names its
// meeting by its title while the meeting can be read, else by its id.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, listen } from "../ipc/bridge";
import { translate } from "../i18n/catalogs";
import { getMemorySettings, type MemorySnapshot } from "../ipc/commands";
import { getSessionById, unwrap } from "./meetings/meetingsApi";

export function MemorySection(props: { language: string | null }) {
  const t = (path: string, values?: Record<string, string>) =>
    translate(props.language, `settings.memory.${path}`, values);
  const [snapshot, setSnapshot] = useState<MemorySnapshot | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const shown = useRef<MemorySnapshot | null>(null);
  const gone = useRef(false);

  const reload = useCallback(() => {
    getMemorySettings()
      .then((next) => {
        if (gone.current) return;
        shown.current = next;
        setSnapshot(next);
        setProblem(null);
      })
      .catch((error) => {
        if (!gone.current) setProblem(errorText(error));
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
    reload();
    return () => {
      gone.current = true;
      unlisten?.();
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

  const signedOut = snapshot !== null && snapshot.accountId === null;
  return (
    <section data-testid="memory-section">
      <h2>{t("title")}</h2>
      <p className="row-hint">{t("hint")}</p>
      {signedOut && <p className="muted">{t("signedOut")}</p>}
      {snapshot && !signedOut && (
        <>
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
            <p className="notice" data-testid="memory-notice">
              {snapshot.notice.sessionId
                ? t("noticeFromMeeting", { terms: snapshot.notice.terms.join(", "), meeting: meetingLabel(snapshot.notice.sessionId) })
                : t("notice", { terms: snapshot.notice.terms.join(", ") })}
            </p>
          )}
          <p className="muted" data-testid="memory-used-count">
            {t("usedCount", { count: String(snapshot.usedCount) })}
          </p>
          {snapshot.entries.length === 0 && !snapshot.warning && <p className="muted">{t("empty")}</p>}
          <ul className="memory-entries">
            {snapshot.entries.map((entry, index) => (
              <li key={`${index}:${entry.term}`} className="row" data-testid="memory-entry">
                <span className="row-label">{entry.term}</span>
                <span className="row-hint">
                  {t(`kinds.${entry.kind}`)} · {t(`sources.${entry.source}`)}
                </span>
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
