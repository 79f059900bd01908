// The UI state as the native side announces it: read once, then kept current through
// "state-changed". An announcement always wins over an answer that arrives after it.
import { useEffect, useState } from "react";
import { listen, type Unlisten } from "../ipc/bridge";
import { getUiState, type UiState } from "../ipc/commands";

export function widgetClasses(state: UiState | null): string {
  const classes = ["widget-orb"];
  if (state?.is_recording) classes.push("is-recording");
  if (state && state.chatbot_mode !== "hidden") classes.push("chat-open");
  return classes.join(" ");
}

export function useUiState(): UiState | null {
  const [state, setState] = useState<UiState | null>(null);

  useEffect(() => {
    let gone = false;
    let announced = false;
    let stop: Unlisten | null = null;
    listen<UiState>("state-changed", (value) => {
      announced = true;
      setState(value);
    })
      .then((unlisten) => (gone ? unlisten() : (stop = unlisten)))
      .catch(() => undefined);
    getUiState()
      .then((value) => {
        if (!gone && !announced) setState(value);
      })
      .catch(() => undefined);
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  return state;
}
