import { act } from "react";
import { describe, expect, it } from "vitest";
import { installFakeNative, settle } from "../testing/fakeNative";
import { mountEachTest } from "../testing/mount";
import { Widget } from "./Widget";

const view = mountEachTest();

describe("the widget", () => {
  it("names its controls for the recording's state, with no tooltip over the small window", async () => {
    let recording = false;
    const native = installFakeNative("main", {
      get_ui_state: () => ({ is_recording: recording, chatbot_mode: "hidden" }),
      get_session_by_id: () => ({ success: true, data: { id: "m1", recordingStartedAt: new Date().toISOString() } }),
      get_settings: () => ({}),
      desktop_hover_ready: () => null,
    });
    act(() => view.root.render(<Widget />));
    await settle();
    const labels = () => Array.from(view.container.querySelectorAll("button")).map((b) => b.getAttribute("aria-label"));
    expect(labels()).toEqual(["Quorvil", "Start recording"]);
    recording = true;
    await native.emit("state-changed", { is_recording: true, chatbot_mode: "hidden" });
    await native.emit("session:state_changed", { sessionId: "m1", state: "recording" });
    await settle();
    expect(labels()).toEqual(["Quorvil", "Pause recording", "Finish recording"]);
    expect(view.container.querySelectorAll("[title]")).toHaveLength(0);
  });

  it("previews the chat while the pointer rests on it, focused or not", async () => {
    const native = installFakeNative("main", {
      get_ui_state: () => ({ is_recording: false, chatbot_mode: "hidden" }),
      get_settings: () => ({}),
      desktop_hover_ready: () => null,
      show_chatbot: () => null,
      hide_chatbot: () => null,
    });
    act(() => view.root.render(<Widget />));
    await settle();
    await native.emit("desktop-hover", { entered: true });
    await native.emit("desktop-hover", { entered: false });
    await settle();
    const asked = native.calls.filter(([command]) =>
      ["desktop_hover_ready", "show_chatbot", "hide_chatbot"].includes(command),
    );
    expect(asked).toEqual([
      ["desktop_hover_ready", {}],
      ["show_chatbot", { mode: "preview" }],
      ["hide_chatbot", {}],
    ]);
  });
});
