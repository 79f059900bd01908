// The live transcript's lines. An hour of a meeting holds thousands of them, and a new one
// comes every second or so: drawing them all again each time would grow with the meeting.
// They are drawn in blocks of a fixed number of lines, and a block whose lines are the same as
// when it was last drawn is not drawn again, so a new line draws the last block only. A final
// line of the meeting is a transcript chunk named by the meeting and its seq.
import { memo } from "react";
import { batchResult, type LiveLine } from "./recording";

export const LINES_PER_BLOCK = 100;

interface BlockProps {
  lines: LiveLine[];
  start: number;
  sessionId?: string;
}

function blockEnd({ lines, start }: BlockProps): number {
  return Math.min(start + LINES_PER_BLOCK, lines.length);
}

// The panel replaces a line by a new object, so the same objects are the same lines.
function sameLines(before: BlockProps, after: BlockProps): boolean {
  const end = blockEnd(after);
  if (before.start !== after.start || blockEnd(before) !== end || before.sessionId !== after.sessionId) return false;
  for (let i = after.start; i < end; i++) if (before.lines[i] !== after.lines[i]) return false;
  return true;
}

const LineBlock = memo(function LineBlock(props: BlockProps) {
  return (
    <>
      {props.lines.slice(props.start, blockEnd(props)).map((line) => {
        // A line whose text changed (a partial line growing) is a new element, not its text
        // changed in place, as the widget's clock is.
        const key = `${line.seq}:${line.text}`;
        const batch = batchResult(line);
        if (batch) {
          return (
            <div key={key} className="chat-line batch-result">
              <p className="batch-result-label">{batch.label}</p>
              <p className="batch-result-text">{batch.text}</p>
            </div>
          );
        }
        if (line.isFinal && line.recording === undefined && props.sessionId) {
          return (
            <p key={key} className="chat-line transcript-chunk" data-transcript-id={`${props.sessionId}:${line.seq}`}>
              <span className="transcript-text">{line.text}</span>
            </p>
          );
        }
        return (
          <p key={key} className={line.isFinal ? "chat-line" : "chat-line partial"}>
            {line.text}
          </p>
        );
      })}
    </>
  );
}, sameLines);

// `sessionId`: the meeting the lines are of, when known.
export function LiveLines({ lines, sessionId }: { lines: LiveLine[]; sessionId?: string }) {
  const blocks = [];
  for (let start = 0; start < lines.length; start += LINES_PER_BLOCK)
    blocks.push(<LineBlock key={start} lines={lines} start={start} sessionId={sessionId} />);
  return <>{blocks}</>;
}
