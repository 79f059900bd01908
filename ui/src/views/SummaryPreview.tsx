// The provisional summary of the meeting being finished: the word for its state, then its
// text as it is written. The Markdown is shown as text, line by line (a model writes it, so
// nothing in it is taken as HTML). `onShown` hears each preview once it is on screen.
import { useEffect } from "react";
import { NoteBlocks } from "./meetings/NoteBlocks";
import { previewText, type ShownPreview } from "./recording";

export function SummaryPreview({
  preview,
  language,
  onShown,
}: {
  preview: ShownPreview;
  language: string | null;
  onShown: (preview: ShownPreview, shownAtMs: number) => void;
}) {
  useEffect(() => onShown(preview, Date.now()), [preview, onShown]);
  const state = previewText(preview.state, language);
  const hasText = preview.content.trim() !== "";
  if (!state && !hasText) return null;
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
    </div>
  );
}
