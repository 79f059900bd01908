import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { installFakeNative, settle } from "../../testing/fakeNative";
import { mountEachTest } from "../../testing/mount";
import { Composer } from "./Composer";
import { applyChatEvent, type LiveExchange } from "./composerModel";

const view = mountEachTest();

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

async function type(text: string) {
  const input = view.container.querySelector<HTMLTextAreaElement>(".aui-composer-input")!;
  await act(async () => {
    const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const click = async (selector: string) =>
  act(async () => view.container.querySelector<HTMLButtonElement>(selector)!.click());
async function pastePicture() {
  const event = new Event("paste", { bubbles: true, cancelable: true });
  const files = [new File(["png"], "image.png", { type: "image/png" })];
  Object.defineProperty(event, "clipboardData", { value: { getData: () => "", files } });
  await act(async () => {
    view.container.querySelector(".meetings-tray")!.dispatchEvent(event);
  });
}

const content = () => view.container.querySelector(".aui-assistant-message-content")?.textContent;

describe("Composer", () => {
  it("shows the question at once, streams the answer, offers Stop while it works and ends with the final", async () => {
    const answer = deferred<unknown>();
    const native = installFakeNative("chatbot", {
      send_message: () => answer.promise,
      abort_chat: () => null,
      warmup_opencode: () => null,
    });
    await act(async () => view.root.render(<Composer sessionId="m1" language="en" />));
    expect(native.calls[0]).toEqual(["warmup_opencode", { sessionId: "m1" }]);
    expect(view.container.querySelector('[data-testid="chat-warmup-error"]')).toBeNull();
    expect(view.container.querySelector<HTMLButtonElement>(".aui-composer-send")!.disabled).toBe(true);
    await type("What was decided?");
    await click(".aui-composer-send");

    const [, args] = native.calls.find(([name]) => name === "send_message")!;
    const params = (args as { params: Record<string, unknown> }).params;
    expect(params.message).toBe("What was decided?");
    expect(params.sessionId).toBe("m1");
    expect(typeof params.clientMessageId).toBe("string");
    expect(view.container.querySelector(".aui-user-message-root")!.textContent).toContain("What was decided?");
    expect(view.container.querySelector<HTMLButtonElement>(".aui-composer-send")!.disabled).toBe(true);

    const run = { runId: "r1", sessionId: "m1" };
    await native.emit("chat:event", { type: "status", state: "running", ...run });
    expect(view.container.querySelector(".aui-md")).toBeNull();
    await native.emit("chat:event", { type: "token", token: "The budget ", ...run });
    await native.emit("chat:event", { type: "token", token: "passed.", ...run });
    await native.emit("chat:event", { type: "token", token: "ignored", runId: "r9", sessionId: "m2" });
    expect(content()).toBe("The budget passed.");
    expect(view.container.querySelector(".aui-assistant-message-content .aui-md")!.textContent).toBe("The budget passed.");
    await native.emit("chat:event", { type: "status", state: "reconnecting", ...run });
    expect(view.container.querySelector('[data-notice="reconnecting"]')).not.toBeNull();

    await click(".aui-composer-cancel");
    expect(native.calls.find(([name]) => name === "abort_chat")![1]).toEqual({ params: { sessionId: "m1", runId: "r1" } });

    const file = { path: "/m/output/plan.docx", name: "plan.docx" };
    await native.emit("run:file_edited", { runId: "r1", sessionId: "m1", file });
    await native.emit("run:file_edited", { runId: "r1", sessionId: "m1", file });
    await native.emit("run:file_edited", { runId: "export", sessionId: "m1", file: { name: "other.docx" } });
    const cards = () =>
      Array.from(view.container.querySelectorAll('[data-testid="chat-edited-file-card"]')).map((c) => c.textContent);
    expect(cards()).toEqual(["plan.docx"]);
    await native.emit("chat:event", { type: "final", fullContent: "The budget passed.", ...run });
    answer.resolve({ runId: "r1" });
    await act(async () => answer.promise);
    expect(view.container.querySelector(".aui-composer-cancel")).toBeNull();
    expect(content()).toBe("The budget passed.");
  });

  it("puts a refusal and an ending error on screen with their texts", async () => {
    let calls = 0;
    const native = installFakeNative("chatbot", {
      send_message: () => {
        calls += 1;
        if (calls === 1) throw "Message cannot be empty";
        return { runId: "r2", terminalError: { runId: "r2", sessionId: "m1", error: "Opencode error: boom" } };
      },
      warmup_opencode: () => {
        throw "warmup start failed: Sidecar not running";
      },
    });
    await act(async () => view.root.render(<Composer sessionId="m1" language="en" />));
    expect(view.container.querySelector('[data-testid="chat-warmup-error"]')!.textContent).toBe(
      "The assistant could not be made ready: warmup start failed: Sidecar not running",
    );
    await type("first");
    await click(".aui-composer-send");
    expect(view.container.querySelector(".aui-message-error-root")!.textContent).toBe("Message cannot be empty");

    await type("second");
    await act(async () => {
      view.container.querySelector<HTMLButtonElement>(".aui-composer-send")!.click();
    });
    await native.emit("chat:event", { type: "error", error: "Opencode error: boom", runId: "r2", sessionId: "m1" });
    const errors = Array.from(view.container.querySelectorAll(".aui-message-error-root")).map((e) => e.textContent);
    expect(errors).toEqual(["Message cannot be empty", "Opencode error: boom"]);
    const destructive = Array.from(view.container.querySelectorAll(".text-destructive")).map((e) => e.textContent);
    expect(destructive).toEqual([
      "Message cannot be empty",
      "Opencode error: boom",
      "The assistant could not be made ready: warmup start failed: Sidecar not running",
    ]);
  });

  it("says above a run's error why it reached no model, from the event or from the command's answer", async () => {
    const advice = "no model provider is configured. Name the product server's relay";
    const error = "Opencode error: Message send failed: server returned 200 with empty body (model may be unavailable)";
    let runs = 0;
    const native = installFakeNative("chatbot", {
      send_message: () => {
        runs += 1;
        const runId = `r${runs}`;
        return runs === 1 ? { runId } : { runId, terminalError: { runId, sessionId: "m1", error, advice } };
      },
      warmup_opencode: () => null,
    });
    await act(async () => view.root.render(<Composer sessionId="m1" language="en" />));
    await type("first");
    await click(".aui-composer-send");
    await native.emit("chat:event", { type: "error", error, advice, runId: "r1", sessionId: "m1" });
    await type("second");
    await click(".aui-composer-send");
    const shown = Array.from(view.container.querySelectorAll(".aui-message-error-root")).map((root) => [
      root.querySelector(".error-advice")?.textContent ?? null,
      root.querySelector(".error-text.exact")?.textContent ?? null,
    ]);
    expect(shown).toEqual([
      [advice, error],
      [advice, error],
    ]);
  });

  it("sends a pasted picture alone as the message's inline attachment", async () => {
    const native = installFakeNative("chatbot", { send_message: () => ({ runId: "r3" }), warmup_opencode: () => null });
    await act(async () => view.root.render(<Composer sessionId="m1" language="en" />));
    const send = () => view.container.querySelector<HTMLButtonElement>(".aui-composer-send")!;
    await pastePicture();
    await vi.waitFor(() => expect(send().disabled).toBe(false));
    await click(".aui-composer-send");
    const [, args] = native.calls.find(([name]) => name === "send_message")!;
    expect((args as { params: Record<string, unknown> }).params).toMatchObject({
      message: "",
      filePaths: [],
      attachments: [{ name: "image.png", contentType: "image/png", dataUrl: "data:image/png;base64,cG5n" }],
    });
    expect(native.calls.some(([name]) => name === "save_pasted_image")).toBe(false);
  });
});

describe("applyChatEvent", () => {
  const running: LiveExchange = { id: "c1", question: "q", attachments: [], reply: "", notices: [], state: "running", files: [] };
  it("ends a stopped run as stopped and leaves other meetings' events out", () => {
    let list = applyChatEvent([running], "m1", { type: "token", token: "x", runId: "r", sessionId: "m2" });
    expect(list).toEqual([running]);
    list = applyChatEvent(list, "m1", { type: "token", token: "half", runId: "r", sessionId: "m1" });
    list = applyChatEvent(list, "m1", { type: "error", error: "cancelled", runId: "r", sessionId: "m1" });
    expect(list[0]).toMatchObject({ state: "stopped", reply: "half", runId: "r" });
    list = applyChatEvent(list, "m1", { type: "token", token: "late", runId: "r", sessionId: "m1" });
    expect(list[0].reply).toBe("half");
  });
});

describe("Composer with no meeting open", () => {
  it("prepares a meeting on the first send, opens it and sends the message as its streamed, stoppable turn", async () => {
    const { MeetingsView } = await import("./MeetingsView");
    let preparations = 0;
    const native = installFakeNative("chatbot", {
      list_sessions: () => ({
        success: true,
        data: preparations < 2 ? [] : [{ id: "m7", title: "New meeting", createdAt: "2026-03-02T09:00:00+00:00", isMeeting: true }],
      }),
      get_session_by_id: ({ sessionId }) => ({ success: true, data: { id: sessionId, name: "New meeting", state: "idle" } }),
      prepare_session_for_interaction: () => {
        preparations += 1;
        if (preparations === 1) return { success: false, error: "Recording transition in progress; retry when it completes" };
        return { success: true, data: { id: "m7", name: "New meeting", state: "idle" } };
      },
      load_session: ({ sessionId }) => ({
        success: true,
        data: { id: sessionId, name: "New meeting", state: "idle", transcript: [], todos: [], chatMessages: [], contextFiles: [] },
      }),
      send_message: () => ({ runId: "r1" }),
      abort_chat: () => null,
      warmup_opencode: () => null,
    });
    await act(async () => view.root.render(<MeetingsView language="en" />));
    expect(view.container.querySelector(".meetings-composer h2")!.textContent).toBe("Ask the assistant");
    expect(native.calls.some(([name]) => name === "warmup_opencode")).toBe(false);

    await type("What is on today?");
    await click(".aui-composer-send");
    expect(view.container.querySelector('[data-testid="chat-prepare-error"]')!.textContent).toBe(
      "Recording transition in progress; retry when it completes",
    );
    expect(view.container.querySelector<HTMLTextAreaElement>(".aui-composer-input")!.value).toBe("What is on today?");
    expect(native.calls.some(([name]) => name === "send_message")).toBe(false);

    await click(".aui-composer-send");
    await settle();
    expect(view.container.querySelector('.meetings-opened[data-meeting-id="m7"]')).not.toBeNull();
    const sent = native.calls.filter(([name]) => name === "send_message");
    expect(sent).toHaveLength(1);
    expect((sent[0][1] as { params: Record<string, unknown> }).params).toMatchObject({
      message: "What is on today?",
      sessionId: "m7",
      attachments: [],
      filePaths: [],
    });
    expect(native.calls.find(([name]) => name === "load_session")![1]).toMatchObject({ sessionId: "m7" });
    expect(view.container.querySelector(".aui-user-message-root")!.textContent).toContain("What is on today?");

    const run = { runId: "r1", sessionId: "m7" };
    await native.emit("chat:event", { type: "token", token: "Nothing ", ...run });
    expect(content()).toBe("Nothing");
    await click(".aui-composer-cancel");
    expect(native.calls.find(([name]) => name === "abort_chat")![1]).toEqual({ params: { sessionId: "m7", runId: "r1" } });
    await native.emit("chat:event", { type: "error", error: "cancelled", ...run });
    expect(view.container.querySelector('.aui-assistant-message-root[data-state="stopped"]')).not.toBeNull();

    // Back to the list and into the meeting again: the first message is not sent twice.
    await click('[data-testid="header-history-button"]');
    await settle();
    await click('[data-session-id="m7"]');
    await settle();
    expect(view.container.querySelector('.meetings-opened[data-meeting-id="m7"]')).not.toBeNull();
    expect(native.calls.filter(([name]) => name === "send_message")).toHaveLength(1);
  });
});
