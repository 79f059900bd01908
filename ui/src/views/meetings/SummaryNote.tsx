import { useState } from "react";
import { errorText } from "../../ipc/bridge";
import { summaryOfNotes, updateSummaryNote, type MeetingNote } from "./meetingsApi";
import { signedInUser } from "./speakerNamesApi";
import { NoteBlocks } from "./NoteBlocks";
import type { MeetingsText } from "./meetingsText";
import type { Dispatch } from "./meetingAction";

// One summary note: its Markdown shown as text (a model wrote it, so nothing in it is taken
// as HTML) in its Markdown block, or edited as Markdown. A save names the summary and the note as they were shown
// when the editing began (a fresh read arriving meanwhile does not replace them); when either
// changed meanwhile the draft stays and the refusal is shown beside it.
export function Note({
  note,
  notes,
  sessionId,
  dispatch,
  t,
}: {
  note: MeetingNote;
  notes: MeetingNote[];
  sessionId: string;
  dispatch: Dispatch;
  t: MeetingsText;
}) {
  const [draft, setDraft] = useState<string | null>(null);
  // The note and the summary the person saw when the editing began.
  const [seen, setSeen] = useState<{ content: string; summary: string } | null>(null);
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const edit = (editing: boolean) => {
    setDraft(editing ? note.content : null);
    setSeen(editing ? { content: note.content, summary: summaryOfNotes(notes) } : null);
    setFailure(null);
  };
  const save = async () => {
    if (draft === null || seen === null) return;
    setSaving(true);
    setFailure(null);
    try {
      const answer = await updateSummaryNote({
        sessionId,
        // Nobody signed in: -1, an account the native side refuses with its own text.
        expectedUserId: (await signedInUser()) ?? -1,
        noteId: note.id,
        expectedSummary: seen.summary,
        expectedContent: seen.content,
        content: draft,
      });
      dispatch({ type: "summaryNoteSaved", answer });
      edit(false);
    } catch (error) {
      setFailure(errorText(error));
    } finally {
      setSaving(false);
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
        {failure !== null ? (
          <p className="meetings-note-failure" role="alert" data-testid="note-save-failure">
            {failure}
          </p>
        ) : null}
        <div className="meetings-note-actions">
          <button
            type="button"
            className="meetings-note-save"
            data-testid="note-save"
            disabled={saving}
            onClick={() => void save()}>
            {saving ? t("savingNote") : t("save")}
          </button>
          <button type="button" disabled={saving} onClick={() => edit(false)}>
            {t("cancel")}
          </button>
        </div>
      </div>
    );
  }
  return (
    <div className="meetings-note" data-note-id={note.id}>
      <div className="quorvil-markdown">
        <NoteBlocks content={note.content} />
      </div>
      <button type="button" className="meetings-note-edit" onClick={() => edit(true)}>
        {t("editNote")}
      </button>
    </div>
  );
}
