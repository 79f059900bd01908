// Whether a chat answer is being written in this page, for the controls that must wait for
// it (accepting a shared meeting).
import { useSyncExternalStore } from "react";

let running = false;
const listeners = new Set<() => void>();

export function setChatRunning(value: boolean) {
  if (running === value) return;
  running = value;
  listeners.forEach((listener) => listener());
}

export function useChatRunning(): boolean {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => running,
  );
}
