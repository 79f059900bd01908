import { act } from "react";
import { describe, expect, it } from "vitest";
import { resetErrors } from "../errors/errors";
import { mountEachTest } from "../testing/mount";
import { installFakeNative, settle } from "../testing/fakeNative";
import { ContextMenu } from "./ContextMenu";
import { movedFocus } from "./contextMenuModel";

const view = mountEachTest(resetErrors);

const entries = () => Array.from(view.container.querySelectorAll("button")).map((b) => b.textContent);
// What the menu reads by itself: the UI state, the language and whether a calendar is offered.
const READS = ["get_ui_state", "get_language", "get_server_base_url", "auth_status", "can_offer_calendar_connection"];
const uiState = (isRecording: boolean) => ({ widget_position: { x: 0, y: 0 }, chatbot_mode: "hidden", is_recording: isRecording, windows: {} });

function menuNative(language: string) {
  return installFakeNative("context-menu", {
    get_ui_state: () => uiState(false),
    get_language: () => language,
    get_session_by_id: ({ sessionId }) => ({ success: true, data: { id: sessionId, state: "paused" } }),
    hide_context_menu: () => null,
    show_settings_window: () => null,
    exit_app: () => null,
    resume_recording: () => ({ success: false, error: "Invalid transition from Paused to Recording" }),
    show_chatbot: () => null,
    enter_incognito_mode: () => {
      throw "No system tray is available to keep Quorvil in";
    },
    "plugin:event|emit_to": () => null,
  });
}

describe("widget menu", () => {
  it("offers the entries of the meeting's state in the interface language", async () => {
    const native = menuNative("de");
    act(() => view.root.render(<ContextMenu />));
    await settle();
    expect(entries()).toEqual(["Quorvil anzeigen", "Inkognito-Modus", "Neue Sitzung", "Aufnahme starten", "Einstellungen", "Beenden"]);
    await native.emit("state-changed", uiState(true));
    expect(entries()[3]).toBe("Aufnahme pausieren");
    await native.emit("state-changed", uiState(false));
    await native.emit("session:state_changed", { sessionId: "m1", state: "paused" });
    expect(entries()[3]).toBe("Aufnahme fortsetzen");
  });

  it("closes on Escape, on losing the focus and before it acts on a choice; a refused choice is reported", async () => {
    const native = menuNative("en");
    act(() => view.root.render(<ContextMenu />));
    await settle();
    const commands = () => native.calls.map(([c]) => c).filter((c) => !READS.includes(c));

    await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    // The blur of the hidden window, arriving late, does not close the menu shown again.
    await act(async () => window.dispatchEvent(new Event("blur")));
    expect(commands()).toEqual(["hide_context_menu"]);
    await act(async () => window.dispatchEvent(new Event("focus")));
    await act(async () => window.dispatchEvent(new Event("blur")));
    expect(commands()).toEqual(["hide_context_menu", "hide_context_menu"]);

    native.calls.length = 0;
    await act(async () => (view.container.querySelector('[data-menu-entry="settings"]') as HTMLButtonElement).click());
    await act(async () => (view.container.querySelector('[data-menu-entry="exit"]') as HTMLButtonElement).click());
    expect(commands()).toEqual(["hide_context_menu", "show_settings_window", "hide_context_menu", "exit_app"]);

    native.calls.length = 0;
    await native.emit("session:state_changed", { sessionId: "m1", state: "paused" });
    await act(async () => (view.container.querySelector('[data-menu-entry="resumeRecording"]') as HTMLButtonElement).click());
    await settle();
    expect(commands()).toEqual([
      "get_session_by_id",
      "hide_context_menu",
      "resume_recording",
      "show_chatbot",
      "plugin:event|emit_to",
    ]);
  });

  it("enters incognito mode, and a desktop without a status area says so in the chat's error dialog", async () => {
    const native = menuNative("en");
    act(() => view.root.render(<ContextMenu />));
    await settle();
    await act(async () => (view.container.querySelector('[data-menu-entry="incognitoMode"]') as HTMLButtonElement).click());
    await settle();
    const shown = native.calls.filter(([c]) => !READS.includes(c));
    expect(shown.map(([c]) => c)).toEqual(["hide_context_menu", "enter_incognito_mode", "show_chatbot", "plugin:event|emit_to"]);
    expect(shown[3][1]).toMatchObject({
      target: "chatbot",
      event: "error",
      payload: { message: "No system tray is available to keep Quorvil in" },
    });
  });

  it("offers to connect a calendar while one can be, opening the calendar for it; a refusal is told as a sentence", async () => {
    let offered = true;
    const native = installFakeNative("context-menu", {
      get_ui_state: () => uiState(false),
      get_language: () => "fr",
      get_server_base_url: () => "https://example.test",
      auth_status: () => ({ authenticated: true, userId: 7 }),
      can_offer_calendar_connection: ({ userId }) => userId === 7 && offered,
      hide_context_menu: () => null,
      show_session_calendar: () => {
        throw "calendar:hidden";
      },
      show_chatbot: () => null,
      "plugin:event|emit_to": () => null,
    });
    act(() => view.root.render(<ContextMenu />));
    await settle();
    expect(entries()[2]).toBe("Connecter un calendrier");
    await act(async () => (view.container.querySelector('[data-menu-entry="connectCalendar"]') as HTMLButtonElement).click());
    await settle();
    expect(native.calls.find(([c]) => c === "show_session_calendar")).toEqual(["show_session_calendar", { openConnections: true }]);
    expect(native.calls.at(-1)?.[1]).toMatchObject({
      target: "chatbot",
      payload: { message: "Le calendrier des réunions n’est pas disponible en mode navigation privée." },
    });

    // Shown again once the calendar is connected: no longer offered.
    offered = false;
    await act(async () => window.dispatchEvent(new Event("focus")));
    await settle();
    expect(view.container.querySelector('[data-menu-entry="connectCalendar"]')).toBeNull();
  });

  it("keeps the entry a key chose as the window got the focus, and starts at the first entry when shown again", async () => {
    menuNative("en");
    act(() => view.root.render(<ContextMenu />));
    await settle();
    const focusedEntry = () => (document.activeElement as HTMLElement | null)?.getAttribute("data-menu-entry");
    await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "End" })));
    await act(async () => window.dispatchEvent(new Event("focus")));
    expect(focusedEntry()).toBe("exit");
    await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    await act(async () => window.dispatchEvent(new Event("focus")));
    expect(focusedEntry()).toBe("showQuorvil");
  });

  it("moves the focus with the arrow keys, around the ends", () => {
    expect([movedFocus(0, 5, "ArrowUp"), movedFocus(4, 5, "ArrowDown"), movedFocus(2, 5, "End"), movedFocus(2, 5, "x")]).toEqual([
      4, 0, 4, null,
    ]);
  });
});
