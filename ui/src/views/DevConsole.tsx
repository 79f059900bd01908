// The developer window's console: every line the widget and chat pages write, as the
// native side re-broadcasts it with "console:log".
import { useEffect, useState } from "react";
import { errorText, listen } from "../ipc/bridge";
import type { ConsoleEntry } from "../ipc/commands";

const MAX_LINES = 500;

export function DevConsole() {
  const [entries, setEntries] = useState<ConsoleEntry[]>([]);
  const [problem, setProblem] = useState<string | null>(null);

  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let gone = false;
    listen<ConsoleEntry>("console:log", (entry) => setEntries((old) => [...old.slice(-(MAX_LINES - 1)), entry]))
      .then((stop) => (gone ? stop() : (unlisten = stop)))
      .catch((error) => setProblem(errorText(error)));
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);

  return (
    <main className="devconsole">
      <header>
        <h1>Console</h1>
        <button type="button" onClick={() => setEntries([])}>
          Clear
        </button>
      </header>
      {problem && <p className="error">{problem}</p>}
      <ol>
        {entries.map((entry) => (
          <li key={entry.id} className={`level-${entry.level}`}>
            <span className="source">{entry.source}</span>
            <span className="text">{(entry.args ?? []).join(" ")}</span>
          </li>
        ))}
      </ol>
    </main>
  );
}
