// The chat window, for now the live transcript of the recording as it arrives.
import { useEffect, useRef, useState } from "react";
import { errorText, listen } from "../ipc/bridge";
import { addLiveLine, type LiveLine } from "./recording";

export function Chat() {
  const [lines, setLines] = useState<LiveLine[]>([]);
  const end = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const stop = listen("transcript:line", (payload) => setLines((current) => addLiveLine(current, payload)));
    stop.catch((error) => console.warn("live lines unavailable", errorText(error)));
    return () => {
      stop.then((unlisten) => unlisten()).catch(() => {});
    };
  }, []);

  useEffect(() => end.current?.scrollIntoView({ block: "end" }), [lines]);

  return (
    <main className="chat">
      <h1>Live transcript</h1>
      {lines.length === 0 ? <p className="muted">Lines appear here while a meeting is recorded.</p> : null}
      <div className="chat-lines" aria-live="polite">
        {lines.map((line) => (
          <p key={line.seq} className={line.isFinal ? "chat-line" : "chat-line partial"}>
            {line.text}
          </p>
        ))}
        <div ref={end} />
      </div>
    </main>
  );
}
