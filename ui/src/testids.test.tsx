// The controls an acceptance check drives by their data-testid names, in the windows that hold them.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { beforeEach, describe, expect, it } from "vitest";
import { App } from "./App";
import { resetErrors } from "./errors/errors";
import { mountEachTest } from "./testing/mount";
import { installFakeNative, settle } from "./testing/fakeNative";
import { MEETING_APPS } from "./views/meetingApps";

const view = mountEachTest(resetErrors);

beforeEach(() => {
  window.localStorage.clear();
});

const ids = () => [...new Set(Array.from(view.container.querySelectorAll("[data-testid]")).map((e) => e.getAttribute("data-testid")))];

const answers = {
  get_meeting_detection_status: () => ({ supported: true, available: false, prompt: null, starting: false, startFailed: false }),
  get_language: () => "en",
  get_ui_state: () => ({ widget_position: { x: 0, y: 0 }, chatbot_mode: "pinned", is_recording: false, windows: {} }),
  list_sessions: () => ({ success: true, data: [{ id: "m1", title: "Review", createdAt: "2026-03-01T10:00:00Z", isMeeting: true }] }),
  get_session_by_id: () => ({ success: true, data: { id: "m1", name: "Review", state: "ready" } }),
  load_session: () => ({ success: true, data: { id: "m1", name: "Review", state: "ready", transcript: [], contextFiles: [] } }),
  get_settings: () => ({ captureSource: "mix", language: "en", showComposerHints: true, neverShowContextFilePrompt: false }),
  get_asr_transcription_settings: () => ({
    provider: "elevenlabs",
    tier: "quality",
    cloudSttMode: "realtime",
    primaryLanguage: "auto",
    audioChunkDuration: 0,
    useCustomAudioCapture: false,
  }),
  check_runtime: () => ({
    opencodeUrl: "http://127.0.0.1:4096",
    opencodeReachable: false,
    qwenKeyConfigured: true,
    captureSource: "mix",
    ffmpegAvailable: true,
  }),
  check_key_file: () => ({ path: "/home/ann/.local/share/Quorvil/api_keys.toml", error: null, modelKeyConfigured: true, speechKeyConfigured: false }),
  "plugin:app|version": () => "0.3.5",
  get_summary_templates: () => ({ selected: "byTopic", custom: [] }),
  get_summary_template_action_items: () => true,
  get_office_runtime_status: () => ({ component: "libreoffice", status: "installed" }),
  get_capture_permissions: () => ({ microphone: "authorized", screenGranted: true, accessibilityGranted: false }),
  get_update_install_location: () => "ready",
  warmup_opencode: () => null,
  get_chatbot_maximized: () => false,
  desktop_hover_ready: () => null,
  get_memory_settings: () => ({
    accountId: 0,
    enabled: true,
    entries: [{ term: "Ada", kind: "name", source: "manual" }],
    notice: null,
    warning: null,
    revision: "r",
    canUndo: false,
    usedCount: 1,
  }),
};

describe("data-testid names", () => {
  it("names the chat window's controls", async () => {
    const native = installFakeNative("chatbot", answers);
    act(() => view.root.render(<App />));
    await settle();
    expect(ids()).toEqual(["chatbot-content", "chat-zoom", "calendar-connections-button", "first-time-welcome", "welcome-skip-tour", "session-history-backdrop", "session-history-row", "session-history-actions", "session-history-calendar"]);
    expect(view.container.querySelector('[data-testid="session-history-row"]')?.getAttribute("data-session-id")).toBe("m1");
    await act(async () => (view.container.querySelector('[data-testid="session-history-row"]') as HTMLButtonElement).click());
    await native.emit("error", { code: "ASR_FAILED", message: "The speech service failed" });
    await settle();
    expect(ids()).toEqual([
      "chatbot-content",
      "chat-zoom",
      "calendar-connections-button",
      "first-time-welcome",
      "welcome-skip-tour",
      "header-history-button",
      "vocabulary-open",
      "share-artifact-meeting_summary",
      "share-artifact-meeting_transcript",
      "share-send-meeting",
      "visual-report-button",
      "recorrect-todos",
      "recorrect-session-drop",
      "recorrect-session-button",
      "error-dialog",
      "issue-report-open",
    ]);

    // The history over the open meeting.
    await act(async () => (view.container.querySelector('[data-testid="header-history-button"]') as HTMLButtonElement).click());
    expect(ids().filter((id) => id?.startsWith("session-history"))).toEqual([
      "session-history-backdrop",
      "session-history-close",
      "session-history-row",
      "session-history-actions",
      "session-history-calendar",
    ]);
    await act(async () => (view.container.querySelector('[data-testid="session-history-close"]') as HTMLButtonElement).click());

    // The welcome greets once: skipped, it stays away on the next load.
    await act(async () => (view.container.querySelector('[data-testid="welcome-skip-tour"]') as HTMLButtonElement).click());
    // In its place, the Start of a recording.
    expect(ids()).toContain("start-recording-button");
    act(() => view.root.unmount());
    view.root = createRoot(view.container);
    act(() => view.root.render(<App />));
    await settle();
    expect(view.container.querySelector('[data-testid="first-time-welcome"]')).toBeNull();
  });

  it("names the settings window's controls and shows what the runtime check found", async () => {
    installFakeNative("settings", answers);
    act(() => view.root.render(<App />));
    await settle();
    expect(ids()).toEqual([
      "settings-view",
      "settings-install-location",
      "settings-install-location-text",
      "settings-close",
      "app-language-select",
      "settings-capture-source-until-quit",
      "settings-permissions",
      ...["microphone", "screen", "accessibility"].flatMap((kind) =>
        ["", "-state", "-ask", "-settings"].map((part) => `permission-${kind}${part}`),
      ),
      "meeting-language-select",
      "speech-capture-select",
      "speech-provider-select",
      "speech-tier-select",
      "speech-mode-select",
      "speech-chunk-input",
      "key-file-report",
      "settings-automatic-speaker-names",
      "settings-meeting-reminders",
      "settings-keep-running-on-close",
      ...MEETING_APPS.map((app) => `settings-meeting-app-${app.id}`),
      "settings-screenshots",
      "summary-templates",
      "summary-template-editable",
      "summary-template-byTopic",
      "summary-template-action-items",
      "summary-template-edit",
      "summary-template-name",
      "summary-template-source",
      "summary-template-create",
      "office-runtime-status",
      "memory-section",
      "memory-enabled-row",
      "memory-enabled",
      "memory-undo",
      "memory-open-file",
      "memory-add-form",
      "memory-add-term",
      "memory-add-kind",
      "memory-add-meaning",
      "memory-add",
      "memory-used-count",
      "memory-entry",
      "memory-entry-edit",
      "memory-entry-remove",
      "memory-entry-details",
      "settings-composer-hints",
    ]);
    // Each row names what is really probed: the environment variable and the default address.
    expect(view.container.querySelector(".runtime-report")?.textContent).toBe(
      "Model provider key in QWEN_API_KEYSetAgent server at http://127.0.0.1:4096Not reachableffmpegAvailable",
    );
    // The key file apart from it: where it is and which keys it holds.
    expect(view.container.querySelector('[data-testid="key-file-report"]')?.textContent).toBe(
      "Key file/home/ann/.local/share/Quorvil/api_keys.toml" +
        "Model provider key in the key file ([qwen])Configured" +
        "Speech key in the key file ([asr.elevenlabs])Missing",
    );
  });
});
