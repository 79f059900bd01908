// The chat window's zoom control: fills the monitor's work area, and the next press puts the
// window back where it was. It follows the native state, whoever changed it.
import { useEffect, useState } from "react";
import { attempt } from "../errors/errors";
import { translate } from "../i18n/catalogs";
import { errorText, listen } from "../ipc/bridge";
import { getChatbotMaximized, toggleChatbotMaximize } from "../ipc/commands";

export function ChatZoom({ language }: { language: string | null }) {
  const [maximized, setMaximized] = useState(false);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let gone = false;
    listen<boolean>("chatbot-maximized-changed", (value) => setMaximized(value === true))
      .then((stop) => (gone ? stop() : (unlisten = stop)))
      .catch((error) => console.warn("chat zoom state not followed", errorText(error)));
    getChatbotMaximized()
      .then((value) => {
        if (!gone) setMaximized(value === true);
      })
      .catch((error) => console.warn("chat zoom state not read", errorText(error)));
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);
  const toggle = async () => {
    setBusy(true);
    await attempt(toggleChatbotMaximize);
    setBusy(false);
  };
  const label = translate(language, maximized ? "chatbot.unzoom" : "chatbot.zoom");
  return (
    <button
      type="button"
      className="chat-zoom"
      data-testid="chat-zoom"
      aria-label={label}
      aria-pressed={maximized}
      disabled={busy}
      onClick={() => void toggle()}
    >
      {maximized ? "❐" : "□"}
    </button>
  );
}
