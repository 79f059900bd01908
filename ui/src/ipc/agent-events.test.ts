import { afterEach, describe, expect, it } from "vitest";
import {
  onChatEvent,
  onOpencodeEvent,
  onOpencodeLog,
  type ChatEventPayload,
  type OpencodeEventPayload,
  type OpencodeLogPayload,
} from "./agent-events";
import { installFakeNative } from "../testing/fakeNative";

afterEach(() => {
  delete window.__QUORVIL_IPC__;
});

describe("agent events", () => {
  it("hands over chat events of the expected shape, absent keys left out", async () => {
    const native = installFakeNative("chatbot", {});
    const seen: ChatEventPayload[] = [];
    const stop = await onChatEvent((event) => seen.push(event));
    await native.emit("chat:event", { type: "token", runId: "r1", sessionId: "s1", token: "He" });
    await native.emit("chat:event", { type: "final", runId: "r1", sessionId: "s1", fullContent: "Hello", state: null });
    await native.emit("chat:event", { type: "token", runId: "r1" });
    await native.emit("chat:event", { type: "token", runId: "r1", sessionId: "s1", token: 3 });
    await native.emit("chat:event", "token");
    expect(seen).toEqual([
      { type: "token", runId: "r1", sessionId: "s1", token: "He" },
      { type: "final", runId: "r1", sessionId: "s1", fullContent: "Hello" },
    ]);
    expect("state" in seen[1]).toBe(false);
    stop();
    await native.emit("chat:event", { type: "token", runId: "r1", sessionId: "s1", token: "llo" });
    expect(seen).toHaveLength(2);
  });

  it("hands over the agent's events in their one-variant form", async () => {
    const native = installFakeNative("chatbot", {});
    const seen: OpencodeEventPayload[] = [];
    await onOpencodeEvent((event) => seen.push(event));
    const thinking = { sessionId: "m1", event: { Thinking: { message: "ab" } } };
    const action = { sessionId: "m1", event: { Action: { action: "tool:read:running", target: null } } };
    await native.emit("opencode:event", thinking);
    await native.emit("opencode:event", action);
    await native.emit("opencode:event", { sessionId: "m1", event: { Unknown: {} } });
    await native.emit("opencode:event", { sessionId: "m1", event: { Thinking: { message: "a" }, Error: { error: "e" } } });
    await native.emit("opencode:event", { event: { Thinking: { message: "a" } } });
    expect(seen).toEqual([thinking, action]);
  });

  it("hands over the agent client's stage lines", async () => {
    const native = installFakeNative("devtools", {});
    const seen: OpencodeLogPayload[] = [];
    await onOpencodeLog((line) => seen.push(line));
    await native.emit("opencode:log", { message: "", sessionId: "m1", stage: "request" });
    await native.emit("opencode:log", { sessionId: "m1", stage: "request" });
    expect(seen).toEqual([{ message: "", sessionId: "m1", stage: "request" }]);
  });
});
