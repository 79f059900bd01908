// Markdown a model wrote, drawn as text line by line: headings and list items by kind, and
// nothing in it taken as HTML.
import { noteBlocks } from "./meetingsModel";

export function NoteBlocks({ content, heading: Heading = "h2" }: { content: string; heading?: "h2" | "h3" }) {
  return (
    <>
      {noteBlocks(content).map((block, i) =>
        block.kind === "heading" ? (
          <Heading key={i}>{block.text}</Heading>
        ) : (
          <p key={i} className={block.kind === "item" ? "meetings-note-item" : undefined}>
            {block.text}
          </p>
        ),
      )}
    </>
  );
}
