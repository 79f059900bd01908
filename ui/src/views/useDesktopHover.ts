// The pointer resting on the widget or on the chat shows the chat as a preview, and leaving
// hides that preview again; the native side tells each crossing, focused or not.
import { useEffect } from "react";
import { attempt } from "../errors/errors";
import { errorText, listen } from "../ipc/bridge";
import { desktopHoverReady, hideChatbot, showChatbot } from "../ipc/commands";

export function useDesktopHover() {
  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let gone = false;
    listen<{ entered?: boolean }>("desktop-hover", (payload) => {
      void attempt(() => (payload?.entered === true ? showChatbot("preview") : hideChatbot()));
    })
      .then((stop) => {
        if (gone) return stop();
        unlisten = stop;
        void attempt(desktopHoverReady);
      })
      .catch((error) => console.warn("desktop hover not followed", errorText(error)));
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);
}
