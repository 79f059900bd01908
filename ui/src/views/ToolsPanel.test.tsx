import { act } from "react";
import { describe, expect, it } from "vitest";
import { resetErrors } from "../errors/errors";
import { ErrorSurface } from "../errors/ErrorSurface";
import { mountEachTest } from "../testing/mount";
import { installFakeNative, settle } from "../testing/fakeNative";
import { DevTools } from "./DevTools";
import { SettingsView } from "./Settings";

const view = mountEachTest(resetErrors);

const CAPABILITIES = {
  tools: [
    {
      name: "capture_start",
      description: "Start audio capture for a new meeting session",
      inputSchema: { properties: { sessionName: { description: "Optional name for the session", type: "string" } }, required: [], type: "object" },
    },
    {
      name: "capture_stop",
      description: "Stop audio capture and transition to processing",
      inputSchema: { properties: { sessionId: { description: "Session ID to stop", type: "string" } }, required: ["sessionId"], type: "object" },
    },
  ],
  serverName: "velterand-mcp",
  version: "0.3.5",
};

function setText(area: HTMLTextAreaElement, text: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
  act(() => {
    setter.call(area, text);
    area.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("the developer window's Tools panel", () => {
  it("lists the tools with their inputs, calls one with the arguments given and shows its result", async () => {
    let refuse = false;
    const native = installFakeNative("devtools", {
      mcp_get_capabilities: () => CAPABILITIES,
      mcp_call_tool_json: ({ name, arguments: args }) => {
        if (refuse) throw "invalid args `name` for command `mcp_call_tool_json`: missing field `name`";
        return (args as Record<string, unknown>).sessionId === undefined
          ? { success: false, error: "Invalid input: missing field `sessionId`" }
          : { success: true, content: { sessionId: args && (args as { sessionId: string }).sessionId, tool: name } };
      },
    });
    act(() =>
      view.root.render(
        <>
          <DevTools />
          <ErrorSurface language="en" />
        </>,
      ),
    );
    await settle();
    const find = (id: string) => view.container.querySelector<HTMLElement>(`[data-testid="${id}"]`);
    await act(async () => find("devtools-tab-tools")!.click());
    await settle();
    expect(find("tools-server")!.textContent).toBe("velterand-mcp 0.3.5");
    expect(find("tool-capture_start")!.getAttribute("aria-selected")).toBe("true");
    await act(async () => find("tool-capture_stop")!.click());
    expect(find("tool-detail")!.textContent).toContain("Stop audio capture and transition to processing");
    expect(find("tool-inputs")!.textContent).toContain("sessionId string required");
    expect(find("tool-inputs")!.textContent).toContain("Session ID to stop");

    await act(async () => find("tool-call")!.click());
    await settle();
    expect(native.calls).toContainEqual(["mcp_call_tool_json", { name: "capture_stop", arguments: {} }]);
    expect(JSON.parse(find("tool-result")!.textContent!)).toEqual({ success: false, error: "Invalid input: missing field `sessionId`" });
    expect(find("tool-result")!.className).toContain("failed");

    setText(find("tool-arguments") as HTMLTextAreaElement, '{"sessionId": "m1"}');
    await act(async () => find("tool-call")!.click());
    await settle();
    expect(JSON.parse(find("tool-result")!.textContent!)).toEqual({ success: true, content: { sessionId: "m1", tool: "capture_stop" } });

    // Text that is not JSON is said beside the box and nothing is called.
    const before = native.calls.length;
    setText(find("tool-arguments") as HTMLTextAreaElement, "{sessionId");
    await act(async () => find("tool-call")!.click());
    expect(view.container.querySelector(".tool-detail [role=alert]")!.textContent).toContain("The arguments are not JSON: ");
    expect(native.calls.length).toBe(before);

    // A refused invocation is the error dialog's.
    refuse = true;
    setText(find("tool-arguments") as HTMLTextAreaElement, "[]");
    await act(async () => find("tool-call")!.click());
    await settle();
    expect(find("error-dialog")!.textContent).toContain("invalid args `name` for command `mcp_call_tool_json`");
    expect(find("tool-call")!.hasAttribute("disabled")).toBe(false);
  });

  it("says when the registry cannot be read", async () => {
    installFakeNative("devtools", {
      mcp_get_capabilities: () => {
        throw "state not managed";
      },
    });
    act(() => view.root.render(<DevTools />));
    await settle();
    await act(async () => view.container.querySelector<HTMLElement>('[data-testid="devtools-tab-tools"]')!.click());
    await settle();
    expect(view.container.querySelector(".tools-panel [role=alert]")!.textContent).toBe("The tools could not be read: state not managed");
  });
});

describe("the settings' developer tools button", () => {
  it("is offered in developer mode only and opens the developer window", async () => {
    for (const devMode of [false, true]) {
      const native = installFakeNative("settings", {
        get_language: () => "en",
        get_dev_mode: () => devMode,
        get_settings: () => ({ captureSource: "system", language: "en", automaticSpeakerNames: false }),
        show_devtools_window: () => null,
      });
      act(() => view.root.render(<SettingsView key={String(devMode)} />));
      await settle();
      const button = view.container.querySelector<HTMLElement>('[data-testid="settings-open-devtools"]');
      expect(button !== null).toBe(devMode);
      if (!button) continue;
      expect(button.textContent).toBe("Developer tools");
      await act(async () => button.click());
      expect(native.calls).toContainEqual(["show_devtools_window", {}]);
    }
  });
});
