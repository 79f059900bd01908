// The chat window has no frame of its own: its close control hides it, pinned or not, as
// closing the window does, until the widget brings it back.
import { useState } from "react";
import { translate } from "../i18n/catalogs";
import { errorText } from "../ipc/bridge";
import { forceHideChatbot } from "../ipc/commands";
import { ChatZoom } from "./ChatZoom";

export function ChatClose({ language }: { language: string | null }) {
  const [failure, setFailure] = useState<string | null>(null);
  const close = () => {
    setFailure(null);
    forceHideChatbot().catch((error) => setFailure(errorText(error)));
  };
  return (
    <div className="chat-window-bar">
      <div className="chat-window-controls">
        <ChatZoom language={language} />
        <button type="button" className="chat-close" aria-label={translate(language, "common.close")} onClick={close}>
          ×
        </button>
      </div>
      {failure ? (
        <p className="error" role="alert">
          {failure}
        </p>
      ) : null}
    </div>
  );
}
