import { afterEach, describe, expect, it, vi } from "vitest";
import { BRIDGE_UNAVAILABLE, currentWindowLabel, errorText, invoke, listen, type NativeBridge } from "./bridge";
import { consoleArgument, installConsoleRelay } from "./console-relay";
import { viewForWindow } from "../views/views";
import { widgetClasses } from "../views/useUiState";

function fakeBridge(windowLabel: string): NativeBridge {
  return {
    invoke: vi.fn(async (command: string, args?: unknown) => ({ command, args })),
    listen: vi.fn(async () => () => undefined),
    metadata: { windowLabel, webviewLabel: windowLabel },
  };
}

afterEach(() => {
  delete window.__QUORVIL_IPC__;
  vi.restoreAllMocks();
});

describe("bridge", () => {
  it("fails clearly outside the shell", async () => {
    await expect(invoke("greet", { name: "Ada" })).rejects.toThrow(BRIDGE_UNAVAILABLE);
    await expect(listen("x", () => undefined)).rejects.toThrow(BRIDGE_UNAVAILABLE);
  });

  it("passes the command and its arguments to the injected bridge", async () => {
    window.__QUORVIL_IPC__ = fakeBridge("settings");
    await expect(invoke("greet", { name: "Ada" })).resolves.toEqual({ command: "greet", args: { name: "Ada" } });
    expect(currentWindowLabel()).toBe("settings");
  });

  it("describes any error value in one line", () => {
    expect(errorText("Command x not found")).toBe("Command x not found");
    expect(errorText(new Error("boom"))).toBe("boom");
    expect(errorText({ code: 1 })).toBe('{"code":1}');
  });
});

describe("views", () => {
  it.each([
    ["main", "widget"],
    ["settings", "settings"],
    ["devtools", "devtools"],
    ["chatbot", "chat"],
    ["session-calendar", "session-calendar"],
    ["something-new", "placeholder"],
  ])("window %s shows the %s view", (label, view) => {
    expect(viewForWindow(label).view).toBe(view);
  });
});

describe("console relay", () => {
  it("sends each console line with its level and source, cutting long values", async () => {
    const sent: unknown[] = [];
    const original = { ...console };
    vi.spyOn(console, "log").mockImplementation(() => undefined);
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    installConsoleRelay("main", async (entry) => sent.push(entry));
    console.log("[desktop-widget-ui] pointer_down");
    console.warn({ big: "x".repeat(1000) }, 3);
    Object.assign(console, original);
    expect(sent).toHaveLength(2);
    expect(sent[0]).toMatchObject({ level: "log", source: "main", args: ["[desktop-widget-ui] pointer_down"] });
    const second = sent[1] as { args: string[]; id: string };
    expect(second.args[0]).toHaveLength(500);
    expect(second.args[1]).toBe("3");
    expect(second.id).toMatch(/^console-2-\d+$/);
  });

  it("keeps a failing relay away from the page", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    installConsoleRelay("chatbot", () => Promise.reject(new Error("gone")));
    expect(() => console.error("still fine")).not.toThrow();
    expect(consoleArgument(undefined)).toBe("undefined");
  });
});

describe("widget state", () => {
  const state = (mode: "preview" | "pinned" | "hidden", recording: boolean) => ({
    widget_position: { x: 100, y: 100 },
    chatbot_mode: mode,
    is_recording: recording,
    windows: {},
  });

  it("shows recording and an open chat from the announced state", () => {
    expect(widgetClasses(null)).toBe("widget-orb");
    expect(widgetClasses(state("hidden", false))).toBe("widget-orb");
    expect(widgetClasses(state("pinned", true))).toBe("widget-orb is-recording chat-open");
    expect(widgetClasses(state("preview", false))).toBe("widget-orb chat-open");
  });
});
