// The widget and chat pages hand every console line to the native side, which re-broadcasts
// it to the developer window and writes the pages' progress markers to the log.
import type { ConsoleEntry } from "./commands";
import { relayConsoleLog } from "./commands";

const LEVELS = ["log", "warn", "error", "debug", "info"] as const;
const MAX_ARGUMENT_TEXT = 500;

export function consoleArgument(value: unknown): string {
  if (typeof value === "string") return value;
  let text: string;
  try {
    text = JSON.stringify(value) ?? String(value);
  } catch {
    text = String(value);
  }
  return text.slice(0, MAX_ARGUMENT_TEXT);
}

export function installConsoleRelay(source: string, send: (entry: ConsoleEntry) => Promise<unknown> = relayConsoleLog) {
  let counter = 0;
  for (const level of LEVELS) {
    const original = console[level].bind(console);
    console[level] = (...args: unknown[]) => {
      original(...args);
      const ts = Date.now();
      counter += 1;
      const entry: ConsoleEntry = { id: `console-${counter}-${ts}`, ts, level, args: args.map(consoleArgument), source };
      // A relay failure must never disturb the page.
      send(entry).catch(() => undefined);
    };
  }
}
