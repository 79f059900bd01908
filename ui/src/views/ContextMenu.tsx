// The widget's menu window: its entries in the interface language, closed by Escape, by a
// click elsewhere (the window loses focus) and after a choice.
import { useEffect, useRef, useState } from "react";
import { attempt } from "../errors/errors";
import { translate } from "../i18n/catalogs";
import { errorText, invoke } from "../ipc/bridge";
import {
  authStatus,
  enterIncognitoMode,
  getServerBaseUrl,
  pauseRecording,
  resumeRecording,
  startRecording,
} from "../ipc/commands";
import { menuEntries, movedFocus, type MenuChoice } from "./contextMenuModel";
import { recordAction } from "./recordingMeeting";
import { canOfferCalendarConnection, sessionCalendarFailure, showSessionCalendar } from "./sessionCalendar/sessionCalendarApi";
import { useLanguage } from "./useLanguage";
import { useRecordingMeeting } from "./useRecordingMeeting";
import { useUiState } from "./useUiState";

const hideMenu = () => invoke("hide_context_menu").catch((error) => console.warn("menu not hidden", errorText(error)));

const ACTIONS: Record<MenuChoice, () => Promise<unknown>> = {
  showQuorvil: () => invoke("show_chatbot", { mode: "pinned" }),
  // Where the desktop shows no status-area icons the refusal says so and nothing is hidden.
  incognitoMode: enterIncognitoMode,
  newSession: async () => {
    const prepared = await invoke<{ success: boolean }>("prepare_new_session");
    if (prepared.success) await invoke("show_chatbot", { mode: "pinned" });
    return prepared;
  },
  startRecording: () => startRecording(),
  pauseRecording,
  resumeRecording,
  connectCalendar: () => showSessionCalendar(true),
  settings: () => invoke("show_settings_window"),
  exit: () => invoke("exit_app"),
};

// Whether a calendar can be connected for the signed-in account, asked again each time the
// menu is shown.
async function calendarOffered(): Promise<boolean> {
  const status = await authStatus(await getServerBaseUrl());
  if (!status.authenticated || typeof status.userId !== "number") return false;
  return canOfferCalendarConnection(status.userId);
}

function useCalendarOffer(): boolean {
  const [offered, setOffered] = useState(false);
  useEffect(() => {
    let gone = false;
    const ask = () =>
      calendarOffered().then(
        (answer) => !gone && setOffered(answer),
        (error) => {
          if (!gone) setOffered(false);
          console.warn("calendar offer unknown", errorText(error));
        },
      );
    void ask();
    window.addEventListener("focus", ask);
    return () => {
      gone = true;
      window.removeEventListener("focus", ask);
    };
  }, []);
  return offered;
}

export function ContextMenu() {
  const ui = useUiState();
  const language = useLanguage();
  const meeting = useRecordingMeeting();
  const offerCalendar = useCalendarOffer();
  const entries = menuEntries(recordAction(ui?.is_recording === true, meeting), offerCalendar);
  const list = useRef<HTMLUListElement>(null);
  // Whether this showing of the menu has had the focus. Hiding the window takes the focus from
  // it, and that blur can arrive after the menu is shown again: only a blur of the focus this
  // showing received closes the menu.
  const focused = useRef(false);
  const close = () => {
    focused.current = false;
    // The next showing starts at the first entry again.
    if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
    return hideMenu();
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        void close();
        return;
      }
      const items = [...(list.current?.querySelectorAll<HTMLButtonElement>("button") ?? [])];
      const at = movedFocus(Math.max(0, items.indexOf(document.activeElement as HTMLButtonElement)), items.length, event.key);
      if (at === null) return;
      event.preventDefault();
      items[at].focus();
    };
    // A click anywhere else takes the focus from this window.
    const onBlur = () => {
      if (focused.current) void close();
    };
    // The first entry takes the focus, unless a key pressed as the window got the focus has
    // already moved it to another.
    const onFocus = () => {
      focused.current = true;
      if (list.current?.contains(document.activeElement)) return;
      list.current?.querySelector<HTMLButtonElement>("button")?.focus();
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("blur", onBlur);
    window.addEventListener("focus", onFocus);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("blur", onBlur);
      window.removeEventListener("focus", onFocus);
    };
  }, []);

  const choose = async (choice: MenuChoice) => {
    await close();
    // The calendar's refusals are codes: the person is told their sentence.
    const act =
      choice === "connectCalendar"
        ? () => ACTIONS.connectCalendar().catch((error) => Promise.reject(sessionCalendarFailure(language, error)))
        : ACTIONS[choice];
    await attempt(act);
  };

  return (
    <nav className="context-menu" aria-label={translate(language, "widget.menu")}>
      <ul ref={list} role="menu">
        {entries.map((choice) => (
          <li key={choice} role="none">
            <button type="button" role="menuitem" data-menu-entry={choice} onClick={() => void choose(choice)}>
              {translate(language, `contextMenu.${choice}`)}
            </button>
          </li>
        ))}
      </ul>
    </nav>
  );
}
