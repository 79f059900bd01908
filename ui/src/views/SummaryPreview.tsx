// The provisional summary of the meeting being finished: the word for its state, then its
// text as it is written. The Markdown is shown as text, line by line (a model writes it, so
// nothing in it is taken as HTML). Once the preview is done, the summary that was saved (`saved`,
// when the window has it) stands in its place as the assistant's message. `onShown` hears each
// preview once it is on screen.
import { useEffect, useState } from "react";
import { NoteBlocks } from "./meetings/NoteBlocks";
import { meetingsText } from "./meetings/meetingsText";
import { ShareDialog } from "./meetings/ShareDialog";
import { summaryArtifact } from "./meetings/shareModel";
import { publishable } from "./meetings/sharePublish";
import { prepareSummaryPreviewShare } from "./meetings/sharingApi";
import { previewText, type ShownPreview } from "./recording";

export function SummaryPreview({
  preview,
  saved,
  language,
  onShown,
}: {
  preview: ShownPreview;
  saved?: string | null;
  language: string | null;
  onShown: (preview: ShownPreview, shownAtMs: number) => void;
}) {
  useEffect(() => onShown(preview, Date.now()), [preview, onShown]);
  const [sharing, setSharing] = useState(false);
  const t = meetingsText(language);
  // The draft as it is when the dialog opens: a draft that moves on meanwhile is refused.
  const loadDraft = async (user: number) => {
    const pkg = await prepareSummaryPreviewShare(preview.sessionId, user, preview.attemptId);
    return publishable(pkg, summaryArtifact(pkg, preview.sessionId), t);
  };
  const state = previewText(preview.state, language);
  const hasText = preview.content.trim() !== "";
  const final = preview.state === "complete" && saved && saved.trim() !== "" ? saved : null;
  if (!state && !hasText && final === null) return null;
  return (
    <div className="summary-preview-box">
      {state ? (
        <p className="summary-preview" data-state={preview.state}>
          {state}
        </p>
      ) : null}
      {hasText ? (
        <div className="summary-preview-content" data-testid="summary-preview-content">
          <NoteBlocks content={preview.content} />
        </div>
      ) : null}
      {final !== null ? (
        <div className="aui-assistant-message-root summary-saved" data-testid="saved-summary">
          <div className="aui-assistant-message-content">
            <div className="quorvil-markdown">
              <NoteBlocks content={final} />
            </div>
          </div>
        </div>
      ) : null}
      {hasText && preview.state !== "complete" ? (
        <button type="button" className="summary-preview-share" data-testid="share-draft-summary" onClick={() => setSharing(true)}>
          {t("sharing.draft")}
        </button>
      ) : null}
      {sharing ? (
        <ShareDialog key={preview.attemptId} kind="meeting_summary" load={loadDraft} t={t} onClose={() => setSharing(false)} />
      ) : null}
    </div>
  );
}
