// The chat window: the live transcript while a meeting is recorded, above the meetings.
import { useEffect, useRef, useState } from "react";
import { errorText, listen } from "../ipc/bridge";
import { MeetingsView } from "./meetings/MeetingsView";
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
    <>
      {lines.length > 0 ? (
        <section className="chat">
          <h1>Live transcript</h1>
          <div className="chat-lines" aria-live="polite">
            {lines.map((line) => (
              <p key={line.seq} className={line.isFinal ? "chat-line" : "chat-line partial"}>
                {line.text}
              </p>
            ))}
            <div ref={end} />
          </div>
        </section>
      ) : null}
      <MeetingsView />
    </>
  );
}
