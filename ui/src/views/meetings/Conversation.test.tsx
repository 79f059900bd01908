import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import type { NativeBridge } from "../../ipc/bridge";
import { mountEachTest } from "../../testing/mount";
import type { ChatMessage } from "./chatModel";
import { chatMarker } from "./chatModel";
import { Conversation } from "./Conversation";

const view = mountEachTest();

// A native side whose save answers are handed out by the test.
function fakeNative() {
  const calls: Array<[string, unknown]> = [];
  const answers: Array<{ resolve: (value: unknown) => void; reject: (error: unknown) => void }> = [];
  const bridge: NativeBridge = {
    metadata: { windowLabel: "chatbot", webviewLabel: "chatbot" },
    listen: vi.fn(async () => () => {}),
    invoke: vi.fn((command: string, args?: unknown) => {
      calls.push([command, args]);
      return new Promise((resolve, reject) => answers.push({ resolve, reject }));
    }) as NativeBridge["invoke"],
  };
  window.__QUORVIL_IPC__ = bridge;
  return { calls, answers };
}

const at = "2026-03-01T10:00:00+00:00";
const history: ChatMessage[] = [
  { role: "user", content: "Plan the launch", createdAt: at, attachments: [{ name: "plan.pdf", path: "/m/plan.pdf" }] },
  { role: "assistant", content: "## Steps\n- Book the room\n<img src=x onerror=alert(1)>", createdAt: at },
  { role: "assistant", content: "[[run_started]]", createdAt: at },
  { role: "assistant", content: '[[run_finished]]{"failed":1,"succeeded":2}', createdAt: at },
  { role: "assistant", content: '[[run_interrupted]]{"failed":0,"succeeded":3}', createdAt: at },
];

const texts = (selector: string) =>
  Array.from(view.container.querySelectorAll(selector)).map((node) => node.textContent);
const click = async (selector: string) =>
  act(async () => (view.container.querySelector(selector) as HTMLButtonElement).click());

describe("chatMarker", () => {
  it("reads the action replies and leaves every other text alone", () => {
    const cases: Array<[string, string, ReturnType<typeof chatMarker>]> = [
      ["assistant", "[[summary_generated]]", { key: "summaryGenerated" }],
      ["assistant", " [[exported_summary_docx]] ", { key: "exportedSummaryDocx" }],
      ["assistant", "[[exported_transcript_docx]]", { key: "exportedTranscriptDocx" }],
      ["assistant", '[[run_finished]]{"failed":0,"succeeded":2}', { key: "runFinished", succeeded: 2, failed: 0 }],
      ["assistant", '[[run_interrupted]]{"failed":-1,"succeeded":2}', null],
      ["assistant", "[[run_finished]]{oops", null],
      ["user", "[[run_started]]", null],
      ["assistant", "Done [[run_started]]", null],
    ];
    for (const [role, content, marker] of cases) {
      expect(chatMarker({ role, content, createdAt: at })).toEqual(marker);
    }
  });
});

describe("Conversation", () => {
  it("shows every message in order with its attachments, the markers as lines, the agent's text as text", async () => {
    fakeNative();
    await act(async () => view.root.render(<Conversation sessionId="m1" messages={history} language="en" />));
    expect(texts(".aui-user-message-root .meetings-chat-text")).toEqual(["Plan the launch"]);
    expect(texts(".aui-attachment-root")).toEqual(["plan.pdf"]);
    expect(texts(".aui-assistant-message-content")).toEqual([
      "StepsBook the room<img src=x onerror=alert(1)>",
      "To-do run started",
      "To-do run finished: 2 done, 1 failed",
      "To-do run interrupted: 3 done, 0 failed",
    ]);
    expect(view.container.querySelector("img")).toBeNull();
    expect(texts(".aui-assistant-message-content .aui-md")).toEqual(["StepsBook the room<img src=x onerror=alert(1)>"]);
  });

  it("clears after confirming, and shows a failure's text with the history kept", async () => {
    const native = fakeNative();
    await act(async () => view.root.render(<Conversation sessionId="m1" messages={history} language="en" />));
    await click('[data-testid="chat-clear-button"]');
    expect(native.calls).toEqual([]);
    await click('[data-testid="chat-clear-confirm"]');
    expect(native.calls).toEqual([["save_chat_messages", { sessionId: "m1", messages: [] }]]);
    await act(async () =>
      native.answers[0].resolve({ success: false, error: "Storage error: IO error: Permission denied (os error 13)" }),
    );
    expect(texts('[data-testid="chat-clear-error"]')).toEqual(["Storage error: IO error: Permission denied (os error 13)"]);
    expect(texts(".text-destructive")).toEqual(texts('[data-testid="chat-clear-error"]'));
    expect(texts(".aui-user-message-root").length).toBe(1);

    await click('[data-testid="chat-clear-button"]');
    await click('[data-testid="chat-clear-confirm"]');
    await act(async () => native.answers[1].resolve({ success: true, data: null }));
    expect(texts(".aui-user-message-root, .aui-assistant-message-root")).toEqual([]);
    expect(texts(".meetings-chat .muted")).toEqual(["No messages yet."]);
    expect(texts('[data-testid="chat-clear-error"]')).toEqual([]);
  });

  it("is left out for a meeting that never chatted", async () => {
    fakeNative();
    await act(async () => view.root.render(<Conversation sessionId="m1" messages={[]} language="en" />));
    expect(view.container.querySelector(".meetings-chat")).toBeNull();
  });

  it("says so when the history could not be read", async () => {
    fakeNative();
    await act(async () =>
      view.root.render(<Conversation sessionId="m1" messages={[]} language={null} error="JSON error: invalid type: map, expected a sequence" />),
    );
    expect(texts('[data-testid="chat-history-error"]')).toEqual([
      "The conversation could not be read: JSON error: invalid type: map, expected a sequence",
    ]);
    expect(texts(".text-destructive")).toEqual(texts('[data-testid="chat-history-error"]'));
  });
});
