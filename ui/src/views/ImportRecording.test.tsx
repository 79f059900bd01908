import { act } from "react";
import { describe, expect, it } from "vitest";
import { resetErrors, subscribeErrors, type ShownError } from "../errors/errors";
import { installFakeNative, settle } from "../testing/fakeNative";
import { mountEachTest } from "../testing/mount";
import { ImportRecording } from "./ImportRecording";

const view = mountEachTest(resetErrors);
const button = () => view.container.querySelector<HTMLButtonElement>(".import-recording-start")!;

describe("the chat window's import", () => {
  it("imports the picked file and shows its progress while it runs", async () => {
    let finish: (value: unknown) => void = () => {};
    const native = installFakeNative("chatbot", {
      pick_audio_file: () => "/home/me/talk.MP3",
      import_recording: () => new Promise((resolve) => (finish = resolve)),
    });
    act(() => view.root.render(<ImportRecording language="en" />));
    expect(button().textContent).toBe("Import a recording");
    await act(async () => button().click());
    await settle();
    expect(native.calls).toContainEqual(["import_recording", { filePath: "/home/me/talk.MP3", contextFilePaths: [] }]);
    expect(button().disabled).toBe(true);
    expect(button().textContent).toBe("Importing…");

    await native.emit("pipeline:progress", { stage: "batch_transcription", percent: 10, message: "transcribing talk.MP3 via batch ASR" });
    expect(view.container.querySelector(".import-progress")?.textContent).toBe(" transcribing talk.MP3 via batch ASR");
    expect(view.container.querySelector("progress")?.getAttribute("value")).toBe("10");

    await act(async () => finish({ success: true, data: { id: "m1", name: "talk", state: "ready" } }));
    await settle();
    expect(button().disabled).toBe(false);
    expect(view.container.querySelector(".import-progress")).toBeNull();
  });

  it("imports nothing when the panel is cancelled, and shows a failed import", async () => {
    let shown: ShownError[] = [];
    const stop = subscribeErrors((errors) => (shown = errors));
    let picked: string | null = null;
    const native = installFakeNative("chatbot", {
      pick_audio_file: () => picked,
      import_recording: () => ({ success: false, error: "Unsupported audio format: .aac" }),
    });
    act(() => view.root.render(<ImportRecording language="en" />));
    await act(async () => button().click());
    await settle();
    expect(native.calls.map(([command]) => command)).toEqual(["get_dev_mode", "pick_audio_file"]);

    picked = "/home/me/x.aac";
    await act(async () => button().click());
    await settle();
    expect(shown.map((error) => error.message)).toEqual(["Unsupported audio format: .aac"]);
    stop();
  });

  it("offers the screenshot test in developer mode and sends its options", async () => {
    const native = installFakeNative("chatbot", {
      get_dev_mode: () => true,
      pick_audio_file: () => "/home/me/demo.mp4",
      import_recording: () => ({ success: true, data: { id: "m1", name: "demo", state: "ready" } }),
    });
    act(() => view.root.render(<ImportRecording language="en" />));
    await settle();
    const toggle = view.container.querySelector<HTMLInputElement>(".import-screenshot-test-toggle")!;
    expect(toggle.parentElement?.textContent).toBe(" Screenshot test");
    expect(view.container.querySelector(".import-screenshot-test-options")).toBeNull();
    await act(async () => toggle.click());
    await act(async () => view.container.querySelector<HTMLInputElement>(".import-screenshot-test-visual")!.click());
    await act(async () => button().click());
    await settle();
    expect(native.calls).toContainEqual([
      "import_recording",
      {
        filePath: "/home/me/demo.mp4",
        contextFilePaths: [],
        screenshotTestOptions: { maxScreenshotMiB: 4, visualDetectionEnabled: true, visualIntervalSeconds: 4 },
      },
    ]);
  });

  it("offers no screenshot test outside developer mode", async () => {
    installFakeNative("chatbot", { get_dev_mode: () => false });
    act(() => view.root.render(<ImportRecording language="en" />));
    await settle();
    expect(view.container.querySelector(".import-screenshot-test")).toBeNull();
  });
});
