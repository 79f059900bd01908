import { useState } from "react";
import { deleteSession, openSessionFolder, renameSession, succeeded, type LoadedSession } from "./meetingsApi";
import { meetingsText } from "./meetingsText";
import { attempt, type Dispatch } from "./meetingAction";
import { ShareControls } from "./ShareControls";
import { VisualReport } from "./VisualReport";
import { WordExport } from "./WordExport";

// The title, renamed in place, and the meeting's actions; deleting asks first.
export function MeetingHeader({
  meeting,
  dispatch,
  language,
  vocabularyOpen,
  onVocabulary,
}: {
  meeting: LoadedSession;
  dispatch: Dispatch;
  language: string | null;
  vocabularyOpen: boolean;
  onVocabulary: () => void;
}) {
  const t = meetingsText(language);
  const [title, setTitle] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const rename = async (event: React.FormEvent) => {
    event.preventDefault();
    if (title === null) return;
    const done = await attempt(dispatch, async () => succeeded(await renameSession(meeting.id, title)));
    if (done) setTitle(null);
  };
  const remove = async () => {
    setConfirming(false);
    const done = await attempt(dispatch, async () => succeeded(await deleteSession(meeting.id)));
    if (done) dispatch({ type: "discarded", id: meeting.id });
  };
  return (
    <header className="meetings-header">
      {title === null ? (
        <h1>{meeting.name}</h1>
      ) : (
        <form className="meetings-rename" onSubmit={(event) => void rename(event)}>
          <input
            aria-label={t("titleLabel")}
            className="meetings-rename-input"
            value={title}
            autoFocus
            onChange={(event) => setTitle(event.target.value)}
            onKeyDown={(event) => event.key === "Escape" && setTitle(null)}
          />
          <button type="submit">{t("save")}</button>
          <button type="button" onClick={() => setTitle(null)}>
            {t("cancel")}
          </button>
        </form>
      )}
      <div className="meetings-actions">
        {title === null ? (
          <button type="button" className="meetings-rename-button" onClick={() => setTitle(meeting.name)}>
            {t("rename")}
          </button>
        ) : null}
        <button
          type="button"
          className="meetings-folder-button"
          onClick={() => void attempt(dispatch, async () => succeeded(await openSessionFolder(meeting.id)))}>
          {t("openFolder")}
        </button>
        <button
          type="button"
          className="meetings-vocabulary-button"
          data-testid="vocabulary-open"
          aria-expanded={vocabularyOpen}
          onClick={onVocabulary}>
          {t("vocabulary.title")}
        </button>
        <ShareControls key={meeting.id} sessionId={meeting.id} summaryNoteId={meeting.notes?.[0]?.id} t={t} />
        <button type="button" className="meetings-delete-button" onClick={() => setConfirming(true)}>
          {t("delete")}
        </button>
      </div>
      <div className="meetings-exports">
        <WordExport key={meeting.id} sessionId={meeting.id} title={meeting.name} language={language} />
        <VisualReport key={`report-${meeting.id}`} sessionId={meeting.id} language={language} />
      </div>
      {confirming ? (
        <div className="meetings-confirm" role="alertdialog" aria-label={t("deleteQuestion")}>
          <p>{t("deleteWarning", { name: meeting.name })}</p>
          <button type="button" className="meetings-confirm-delete" onClick={() => void remove()}>
            {t("deleteConfirm")}
          </button>
          <button type="button" className="meetings-confirm-cancel" onClick={() => setConfirming(false)}>
            {t("keep")}
          </button>
        </div>
      ) : null}
    </header>
  );
}
