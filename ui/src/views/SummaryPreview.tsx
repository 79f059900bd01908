// The provisional summary of the meeting being finished: the word for its state, then its
// text as it is written. The Markdown is shown as text, line by line (a model writes it, so
// nothing in it is taken as HTML). `onShown` hears each preview once it is on screen.
import { useEffect } from "react";
import { noteBlocks } from "./meetings/meetingsModel";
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
  const blocks = noteBlocks(preview.content);
  if (!state && blocks.length === 0) return null;
  return (
    <div className="summary-preview-box">
      {state ? (
        <p className="summary-preview" data-state={preview.state}>
          {state}
        </p>
      ) : null}
      {blocks.length > 0 ? (
        <div className="summary-preview-content" data-testid="summary-preview-content">
          {blocks.map((block, i) =>
            block.kind === "heading" ? (
              <h2 key={i}>{block.text}</h2>
            ) : (
              <p key={i} className={block.kind === "item" ? "summary-preview-item" : undefined}>
                {block.text}
              </p>
            ),
          )}
        </div>
      ) : null}
    </div>
  );
}
