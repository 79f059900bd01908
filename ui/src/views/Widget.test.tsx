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

  it("drags from the point pressed once the pointer passes the threshold, and hands a failure to the chat", async () => {
    let refusal: string | null = null;
    const native = installFakeNative("main", {
      get_ui_state: () => ({ is_recording: false, chatbot_mode: "hidden" }),
      get_settings: () => ({}),
      desktop_hover_ready: () => null,
      widget_pointer_pressed: () => true,
      start_widget_drag: () => {
        if (refusal) throw refusal;
        return null;
      },
      toggle_chatbot: () => null,
      show_chatbot: () => null,
      "plugin:event|emit_to": () => null,
    });
    act(() => view.root.render(<Widget />));
    await settle();
    const orb = view.container.querySelector(".widget-orb")!;
    const pointer = (type: string, x: number) =>
      act(() => {
        orb.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, screenX: x, screenY: 10 }));
      });
    const drag = async () => {
      pointer("pointerdown", 10);
      pointer("pointermove", 12); // within the threshold: still a click
      pointer("pointermove", 16);
      pointer("pointermove", 30);
      pointer("pointerup", 30);
      await settle();
    };
    await drag();
    const asked = () =>
      native.calls
        .map(([command]) => command)
        .filter((command) => ["widget_pointer_pressed", "start_widget_drag", "toggle_chatbot"].includes(command));
    expect(asked()).toEqual(["widget_pointer_pressed", "start_widget_drag"]);

    refusal = "No active widget mouse-down is available; press and drag the widget again.";
    await drag();
    const forwarded = native.calls.filter(([command]) => command === "plugin:event|emit_to");
    expect(forwarded.at(-1)?.[1]).toMatchObject({
      target: "chatbot",
      event: "error",
      payload: { message: "No active widget mouse-down is available; press and drag the widget again." },
    });
  });
});
