import { act } from "react";
import { describe, expect, it } from "vitest";
import { resetErrors } from "../errors/errors";
import { ErrorSurface } from "../errors/ErrorSurface";
import { mountEachTest } from "../testing/mount";
import { installFakeNative, settle } from "../testing/fakeNative";
import { SpeechSettings } from "./SpeechSettings";

const view = mountEachTest(resetErrors);

const RECORD = {
  provider: "elevenlabs",
  tier: "quality",
  cloudSttMode: "realtime+batch",
  primaryLanguage: "auto",
  audioChunkDuration: 0,
  useCustomAudioCapture: true,
  combineInputOutputStream: false,
};

function change(select: HTMLSelectElement | HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(select), "value")!.set!;
  setter.call(select, value);
  select.dispatchEvent(new Event("change", { bubbles: true }));
}

describe("the speech section's recorder choice", () => {
  it("stores the screen recorder with its provider, mode and chunk length, and shows a refusal", async () => {
    let refuse = false;
    const native = installFakeNative("settings", {
      get_asr_transcription_settings: () => RECORD,
      check_runtime: () => ({ opencodeUrl: "", opencodeReachable: false, qwenKeyConfigured: false, captureSource: "mix", ffmpegAvailable: true }),
      check_key_file: () => ({ path: null, error: null, modelKeyConfigured: false, speechKeyConfigured: false }),
      set_asr_transcription_settings: () => {
        if (refuse) throw "Failed to write config.json: disk full";
        return null;
      },
    });
    act(() =>
      view.root.render(
        <>
          <SpeechSettings language="en" />
          <ErrorSurface language="en" />
        </>,
      ),
    );
    await settle();
    const find = <T extends Element>(id: string) => view.container.querySelector<T>(`[data-testid="${id}"]`);
    expect(find("speech-provider-select")).toBeNull();

    await act(async () => change(find<HTMLSelectElement>("speech-capture-select")!, "recorder"));
    await settle();
    expect(native.calls).toContainEqual(["set_asr_transcription_settings", { settings: { ...RECORD, useCustomAudioCapture: false } }]);
    await act(async () => change(find<HTMLSelectElement>("speech-provider-select")!, "deepgram"));
    await act(async () => change(find<HTMLSelectElement>("speech-mode-select")!, "realtime"));
    const chunk = find<HTMLInputElement>("speech-chunk-input")!;
    await act(async () => {
      change(chunk, "2.5");
      chunk.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
    });
    await settle();
    expect(native.calls).toContainEqual([
      "set_asr_transcription_settings",
      { settings: { ...RECORD, useCustomAudioCapture: false, provider: "deepgram", cloudSttMode: "realtime", audioChunkDuration: 2.5 } },
    ]);

    refuse = true;
    await act(async () => change(find<HTMLSelectElement>("speech-tier-select")!, "cost"));
    await settle();
    expect(find("error-dialog")!.textContent).toContain("Failed to write config.json: disk full");
    expect(find<HTMLSelectElement>("speech-tier-select")!.value).toBe("quality");
  });
});
