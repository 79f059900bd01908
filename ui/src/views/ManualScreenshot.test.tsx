import { act } from "react";
import { describe, expect, it } from "vitest";
import { resetErrors, subscribeErrors } from "../errors/errors";
import { installFakeNative, settle } from "../testing/fakeNative";
import { mountEachTest } from "../testing/mount";
import { ManualScreenshot } from "./ManualScreenshot";

const view = mountEachTest(() => resetErrors());
const controls = (manualCount: number) => ({
  aiEnabled: false,
  monitorId: null,
  source: null,
  automaticSource: false,
  windowUnavailable: false,
  manualCount,
});
const count = () => view.container.querySelector('[data-testid="manual-screenshot-count"]')?.textContent ?? null;
const click = (selector: string) => act(() => (view.container.querySelector(selector) as HTMLButtonElement).click());

describe("the camera button", () => {
  it("asks for a source when none is known, takes the screenshot of the one chosen and counts it", async () => {
    let taken = 0;
    const native = installFakeNative("chatbot", {
      get_recording_visual_controls: () => controls(taken),
      capture_manual_screenshot: () => (taken === 0 && !chosen ? { status: "sourceRequired" } : { status: "saved", controls: controls(++taken) }),
      list_visual_context_windows: () => [
        { id: "window:3:100:1", label: "zoom · Standup", icon: "data:image/png;base64,AA==" },
        { id: "window:1:300:1", label: "chrome · Inbox" },
      ],
      list_visual_context_monitors: () => [{ id: "display:1", label: "Display 1", x: 0, y: 0, width: 800, height: 600 }],
      get_visual_context_source_preview: () => ({ id: "window:3:100:1", label: "zoom · Standup" }),
      set_recording_screenshot_source: () => {
        chosen = true;
        return controls(taken);
      },
    });
    let chosen = false;
    act(() => view.root.render(<ManualScreenshot sessionId="m1" language="en" />));
    await settle();
    expect(count()).toBe("0");
    click('[data-testid="manual-screenshot-button"]');
    await settle();
    const options = [...view.container.querySelectorAll(".source-picker-option")].map((o) => o.textContent);
    expect(options).toEqual(["Automatic · zoom · Standup", "zoom · Standup", "chrome · Inbox", "Display 1"]);
    click('[data-source-id="window:3:100:1"][data-testid="screenshot-source-window"]');
    await settle();
    expect(native.calls.filter(([c]) => c === "set_recording_screenshot_source" || c === "capture_manual_screenshot")).toEqual([
      ["capture_manual_screenshot", { sessionId: "m1" }],
      ["set_recording_screenshot_source", { sessionId: "m1", sourceId: "window:3:100:1" }],
      ["capture_manual_screenshot", { sessionId: "m1" }],
    ]);
    expect(view.container.querySelector(".source-picker")).toBeNull();
    expect(count()).toBe("1");
    await native.emit("visual-context:updated", "m1");
    await settle();
    expect(count()).toBe("1");
  });

  it("shows a refusal in the error dialog", async () => {
    let shown: string[] = [];
    subscribeErrors((errors) => (shown = errors.map((e) => e.message)));
    installFakeNative("chatbot", {
      get_recording_visual_controls: () => controls(0),
      capture_manual_screenshot: () => Promise.reject("Recording transition in progress; retry when it completes"),
    });
    act(() => view.root.render(<ManualScreenshot sessionId="m1" language="en" />));
    await settle();
    click('[data-testid="manual-screenshot-button"]');
    await settle();
    expect(shown).toEqual(["Recording transition in progress; retry when it completes"]);
  });
});
