import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { NativeBridge } from "../ipc/bridge";
import { ErrorSurface } from "../errors/ErrorSurface";
import { mountEachTest } from "../testing/mount";
import { settle } from "../testing/fakeNative";
import { MeetingsView } from "./meetings/MeetingsView";
import { Widget } from "./Widget";

const view = mountEachTest();

// The widget ("main") and the chat ("chatbot") in one document, each with its own listeners as
// the shell keeps them per web view: "pending_files:dropped" goes to every window, an event
// emitted to a window only to that one. Pages listen while they mount, so the window that
// mounts names the listener's window.
function twoWindows() {
  const listeners = new Map<string, Map<string, Set<(payload: unknown) => void>>>();
  const calls: Array<[string, unknown]> = [];
  let mounting = "main";
  let chatShown = false;
  const emitTo = (label: string, event: string, payload: unknown) =>
    listeners.get(label)?.get(event)?.forEach((handler) => handler(payload));
  const emitAll = (event: string, payload: unknown) => [...listeners.keys()].forEach((label) => emitTo(label, event, payload));
  const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
    get_ui_state: () => ({ is_recording: false, chatbot_mode: chatShown ? "pinned" : "hidden" }),
    get_settings: () => ({}),
    desktop_hover_ready: () => null,
    list_sessions: () => ({ success: true, data: [] }),
    show_chatbot: () => {
      chatShown = true;
      return null;
    },
    notify_file_drop: ({ paths }) => {
      emitAll("pending_files:dropped", paths);
      return { success: true, data: null };
    },
    "plugin:event|emit_to": ({ target, event, payload }) => {
      emitTo(String(target), String(event), payload);
      return null;
    },
  };
  const bridge: NativeBridge = {
    metadata: { windowLabel: "chatbot", webviewLabel: "chatbot" },
    listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
      const own = listeners.get(mounting) ?? new Map<string, Set<(payload: unknown) => void>>();
      listeners.set(mounting, own);
      if (!own.has(event)) own.set(event, new Set());
      own.get(event)!.add(handler);
      return () => own.get(event)?.delete(handler);
    }),
    invoke: vi.fn(async (command: string, args?: unknown) => {
      calls.push([command, args]);
      const answer = answers[command];
      if (!answer) throw `Command ${command} not found`;
      return answer((args ?? {}) as Record<string, unknown>);
    }),
  };
  window.__QUORVIL_IPC__ = bridge;
  return {
    calls,
    answers,
    mountAs: (label: string) => {
      mounting = label;
    },
    // What the shell does with a drop on a window's web view: its paths go to that page, with
    // the refusals of the files it could not hand on.
    drop: (label: string, paths: unknown, errors?: string[]) =>
      act(async () => emitTo(label, "quorvil://file-drop", { paths, position: { x: 10, y: 12 }, ...(errors ? { errors } : {}) })),
    broadcast: emitAll,
    chatShown: () => chatShown,
  };
}

let widgetRoot: Root | null = null;
let widgetContainer: HTMLDivElement | null = null;
afterEach(() => {
  if (widgetRoot) act(() => widgetRoot!.unmount());
  widgetContainer?.remove();
  widgetRoot = null;
  widgetContainer = null;
});

async function mountBoth(native: ReturnType<typeof twoWindows>) {
  native.mountAs("main");
  widgetContainer = document.createElement("div");
  document.body.appendChild(widgetContainer);
  widgetRoot = createRoot(widgetContainer);
  await act(async () => widgetRoot!.render(<Widget />));
  native.mountAs("chatbot");
  await act(async () =>
    view.root.render(
      <>
        <MeetingsView language="en" />
        <ErrorSurface language="en" />
      </>,
    ),
  );
  await settle();
}

const cards = () =>
  Array.from(view.container.querySelectorAll('[data-testid="context-file-card"]')).map((card) => card.getAttribute("data-file-path"));

describe("files dropped on the chat and on the widget", () => {
  it("wait as cards in the composer that starts a meeting, whether dropped on the chat or the widget", async () => {
    const native = twoWindows();
    await mountBoth(native);
    expect(view.container.querySelector('[data-testid="session-history-backdrop"]')).not.toBeNull();

    await native.drop("chatbot", ["/docs/b.pdf", "/docs/c.xlsx", "/docs/d.pptx"]);
    await settle();
    expect(native.calls.filter(([command]) => command === "notify_file_drop")).toEqual([
      ["notify_file_drop", { paths: ["/docs/b.pdf", "/docs/c.xlsx", "/docs/d.pptx"] }],
    ]);
    // No meeting to attach them to: they only wait for the message that starts one.
    expect(native.calls.some(([command]) => command === "add_context_files")).toBe(false);
    expect(cards()).toEqual(["/docs/b.pdf", "/docs/c.xlsx", "/docs/d.pptx"]);

    // The widget opens the chat and hands its drop on; a file waiting already keeps its one card.
    await native.drop("main", ["/docs/e.txt", "/docs/b.pdf"]);
    await settle();
    expect(native.chatShown()).toBe(true);
    expect(native.calls.filter(([command]) => command === "show_chatbot")).toEqual([["show_chatbot", { mode: "pinned" }]]);
    expect(cards()).toEqual(["/docs/b.pdf", "/docs/c.xlsx", "/docs/d.pptx", "/docs/e.txt"]);
    expect(native.calls.filter(([command]) => command === "notify_file_drop")).toHaveLength(2);
  });

  it("name on screen the dropped files the shell could not hand on, and take the others", async () => {
    const native = twoWindows();
    await mountBoth(native);
    const refused = "File name is not UTF-8 text: /docs/minutes\uFFFD.md";
    await native.drop("chatbot", ["/docs/b.pdf"], [refused]);
    await settle();
    expect(view.container.querySelector('[data-testid="error-dialog"] .error-text')?.textContent).toBe(refused);
    expect(cards()).toEqual(["/docs/b.pdf"]);
    await native.drop("chatbot", [], [refused]);
    await settle();
    expect(native.calls.filter(([command]) => command === "notify_file_drop")).toHaveLength(1);
  });

  it("sends the dropped files with the first message, and shows none of them again in a later start composer", async () => {
    const native = twoWindows();
    Object.assign(native.answers, {
      prepare_session_for_interaction: () => ({ success: true, data: { id: "m1", name: "New meeting", state: "idle" } }),
      get_session_by_id: () => ({ success: true, data: { id: "m1", name: "New meeting", state: "idle" } }),
      load_session: () => ({
        success: true,
        data: { id: "m1", name: "New meeting", state: "idle", transcript: [], todos: [], chatMessages: [], contextFiles: [] },
      }),
      warmup_opencode: () => null,
      send_message: () => ({ runId: "r1" }),
    });
    await mountBoth(native);
    await native.drop("chatbot", ["/docs/b.pdf"]);
    await native.drop("main", ["/docs/e.txt"]);
    await settle();
    expect(cards()).toEqual(["/docs/b.pdf", "/docs/e.txt"]);

    const input = view.container.querySelector<HTMLTextAreaElement>(".aui-composer-input")!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(input, "Summarise these");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => view.container.querySelector<HTMLButtonElement>(".aui-composer-send")!.click());
    await settle();
    const sent = native.calls.filter(([command]) => command === "send_message");
    expect(sent).toHaveLength(1);
    expect((sent[0][1] as { params: Record<string, unknown> }).params).toMatchObject({
      sessionId: "m1",
      filePaths: ["/docs/b.pdf", "/docs/e.txt"],
    });
    expect(cards()).toEqual([]);

    // Another account: the meeting closes and the start composer shows again, without the
    // files that already went with the message.
    await act(async () => native.broadcast("auth:changed", null));
    await settle();
    expect(view.container.querySelector('[data-testid="session-history-backdrop"]')).not.toBeNull();
    expect(cards()).toEqual([]);
  });

  it.each([
    ["no paths", { position: { x: 1, y: 1 } }],
    ["an empty list", { paths: [] }],
    ["a list with a non-text entry", { paths: ["/docs/a.txt", 7] }],
  ])("leave the chat alone for a widget drop with %s", async (_, payload) => {
    const native = twoWindows();
    await mountBoth(native);
    await native.drop("main", (payload as { paths?: unknown }).paths);
    await settle();
    expect(native.chatShown()).toBe(false);
    expect(native.calls.some(([command]) => command === "notify_file_drop" || command === "plugin:event|emit_to")).toBe(false);
    expect(cards()).toEqual([]);
  });
});
