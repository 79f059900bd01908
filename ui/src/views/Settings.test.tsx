import { act } from "react";
import { describe, expect, it } from "vitest";
import { resetErrors } from "../errors/errors";
import { ErrorSurface } from "../errors/ErrorSurface";
import { mountEachTest } from "../testing/mount";
import { installFakeNative, settle } from "../testing/fakeNative";
import { SettingsView } from "./Settings";

const view = mountEachTest(resetErrors);

const TRANSITION = "Recording transition in progress; retry when it completes";

describe("the automatic speaker names switch", () => {
  it("changes the setting, and during a finish shows the refusal and what is stored", async () => {
    let stored = true;
    let finishing = false;
    const native = installFakeNative("settings", {
      get_language: () => "en",
      get_settings: () => ({ captureSource: "system", language: "en", automaticSpeakerNames: stored }),
      set_automatic_speaker_names: ({ value }) => {
        if (finishing) throw TRANSITION;
        stored = value as boolean;
        return null;
      },
    });
    act(() =>
      view.root.render(
        <>
          <SettingsView />
          <ErrorSurface language="en" />
        </>,
      ),
    );
    await settle();
    const toggle = () => view.container.querySelector<HTMLInputElement>('[data-testid="settings-automatic-speaker-names"]')!;
    expect(toggle().checked).toBe(true);
    expect(toggle().closest("label")!.textContent).toContain("Name speakers automatically");
    const note = () => view.container.querySelector('[data-testid="settings-desktop-accessibility"]');
    expect(note()!.textContent).toContain("the desktop's accessibility switch is turned on");

    await act(async () => toggle().click());
    await native.emit("settings-changed", { captureSource: "system", language: "en", automaticSpeakerNames: stored });
    expect(native.calls).toContainEqual(["set_automatic_speaker_names", { value: false }]);
    expect(toggle().checked).toBe(false);
    expect(note()).toBeNull();

    finishing = true;
    await act(async () => toggle().click());
    await settle();
    expect(view.container.querySelector('[data-testid="error-dialog"]')!.textContent).toContain(TRANSITION);
    expect(toggle().checked).toBe(false);
  });
});

describe("the capture source", () => {
  it("says beside the choice, outside developer mode, that it holds until the program ends", async () => {
    for (const [devMode, shown] of [
      [false, "This choice holds until Quorvil quits: at the next start a recording captures both your microphone and the computer's sound again."],
      [true, null],
    ] as const) {
      installFakeNative("settings", {
        get_language: () => "en",
        get_dev_mode: () => devMode,
        get_settings: () => ({ captureSource: "system", language: "en", automaticSpeakerNames: false }),
      });
      act(() => view.root.render(<SettingsView key={String(devMode)} />));
      await settle();
      const note = view.container.querySelector('[data-testid="settings-capture-source-until-quit"]');
      expect(note?.textContent ?? null).toBe(shown);
      if (note) expect(note.previousElementSibling?.getAttribute("aria-label")).toBe("Capture source");
    }
  });
});
