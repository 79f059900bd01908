import { useState } from "react";
import { updateNote, type MeetingNote } from "./meetingsApi";
import { NoteBlocks } from "./NoteBlocks";
import type { MeetingsText } from "./meetingsText";
import { attempt, type Dispatch } from "./meetingAction";

// One summary note: its Markdown shown as text (a model wrote it, so nothing in it is taken
// as HTML), or edited as Markdown.
export function Note({ note, dispatch, t }: { note: MeetingNote; dispatch: Dispatch; t: MeetingsText }) {
  const [draft, setDraft] = useState<string | null>(null);
  const save = async () => {
    if (draft === null) return;
    const content = draft;
    const done = await attempt(dispatch, async () => {
      await updateNote(note.id, content);
    });
    if (done) {
      dispatch({ type: "noteSaved", noteId: note.id, content });
      setDraft(null);
    }
  };
  if (draft !== null) {
    return (
      <div className="meetings-note editing" data-note-id={note.id}>
        <textarea
          aria-label={t("note")}
          className="meetings-note-editor"
          value={draft}
          rows={Math.min(20, Math.max(4, draft.split("\n").length + 1))}
          onChange={(event) => setDraft(event.target.value)}
        />
        <div className="meetings-note-actions">
          <button type="button" className="meetings-note-save" onClick={() => void save()}>
            {t("save")}
          </button>
          <button type="button" onClick={() => setDraft(null)}>
            {t("cancel")}
          </button>
        </div>
      </div>
    );
  }
  return (
    <div className="meetings-note" data-note-id={note.id}>
      <NoteBlocks content={note.content} />
      <button type="button" className="meetings-note-edit" onClick={() => setDraft(note.content)}>
        {t("editNote")}
      </button>
    </div>
  );
}
