// The meeting history: the list of meetings, each with its calendar action. With no meeting
// open it is the page; over an opened meeting it is a panel on a backdrop that leaves the
// meeting open beneath it (still the calendar's current meeting) until a row opens another.
// Escape, the close button or a click on the backdrop hides the panel.
import { useEffect } from "react";
import { translate } from "../../i18n/catalogs";
import { stateLabel, type MeetingsState, type MeetingRow } from "./meetingsModel";
import type { MeetingsText } from "./meetingsText";

export type MeetingListProps = {
  list: MeetingsState["list"];
  onOpen: (id: string) => void;
  onCalendar: () => void;
  t: MeetingsText;
  language: string | null;
};

export function MeetingList({ list, onOpen, onCalendar, t, language }: MeetingListProps) {
  if (list.status === "loading") return <p className="muted">{t("loadingList")}</p>;
  if (list.status === "failed") return <p className="error">{list.error}</p>;
  if (list.rows.length === 0) return <p className="muted">{t("empty")}</p>;
  const interruptedLabel = translate(language, "chatbot.interrupted");
  return (
    <ul className="meetings-list">
      {list.rows.map((row) => (
        <MeetingListRow
          key={row.id}
          row={row}
          onOpen={onOpen}
          onCalendar={onCalendar}
          interruptedLabel={interruptedLabel}
          language={language}
        />
      ))}
    </ul>
  );
}

// The history over an opened meeting: choosing a row or the calendar action hides it too.
export function MeetingHistoryOverlay({ onClose, ...list }: MeetingListProps & { onClose: () => void }) {
  useEffect(() => {
    const escape = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", escape);
    return () => window.removeEventListener("keydown", escape);
  }, [onClose]);
  return (
    <div
      className="meetings-history-backdrop"
      data-testid="session-history-backdrop"
      onClick={(event) => event.target === event.currentTarget && onClose()}>
      <section className="meetings-history" role="dialog" aria-modal="true" aria-label={list.t("title")}>
        <header className="meetings-history-header">
          <h2>{list.t("title")}</h2>
          <button type="button" data-testid="session-history-close" onClick={onClose}>
            {translate(list.language, "common.close")}
          </button>
        </header>
        <MeetingList
          {...list}
          onOpen={(id) => {
            onClose();
            list.onOpen(id);
          }}
          onCalendar={() => {
            onClose();
            list.onCalendar();
          }}
        />
      </section>
    </div>
  );
}

function MeetingListRow({
  row,
  onOpen,
  onCalendar,
  interruptedLabel,
  language,
}: {
  row: MeetingRow;
  onOpen: (id: string) => void;
  onCalendar: () => void;
  interruptedLabel: string;
  language: string | null;
}) {
  // A killed recording is in error on disk; it is listed for what it is.
  const interrupted = row.interrupted === true && row.state === "error";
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
          <span className={`meetings-state state-${interrupted ? "interrupted" : (row.state ?? "unknown")}`}>
            {interrupted ? interruptedLabel : stateLabel(row.state, language)}
          </span>
        </span>
      </button>
      <div className="meetings-row-actions" data-testid="session-history-actions">
        <button
          type="button"
          className="meetings-row-action"
          data-testid="session-history-calendar"
          aria-label={translate(language, "calendar.show")}
          title={translate(language, "calendar.show")}
          onClick={onCalendar}>
          <CalendarDaysIcon />
        </button>
      </div>
    </li>
  );
}

function CalendarDaysIcon() {
  return (
    <svg className="lucide lucide-calendar-days" width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor"
      strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <rect x="3" y="4" width="18" height="18" rx="2" />
      <path d="M8 2v4M16 2v4M3 10h18M8 14h.01M12 14h.01M16 14h.01M8 18h.01M12 18h.01M16 18h.01" />
    </svg>
  );
}
