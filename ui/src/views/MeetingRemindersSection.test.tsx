import { act, useLayoutEffect } from "react";
import { describe, expect, it } from "vitest";
import { installFakeNative, settle } from "../testing/fakeNative";
import { mountEachTest } from "../testing/mount";
import type { Settings } from "../ipc/commands";
import { MeetingRemindersSection } from "./MeetingRemindersSection";

const view = mountEachTest();
let renders = 0;
const input = (id: string) => view.container.querySelector<HTMLInputElement>(`[data-testid="${id}"]`)!;

function render(preferences: Settings["meetingDetection"], supported: boolean, answer: (value: unknown) => unknown) {
  const native = installFakeNative("settings", {
    get_meeting_detection_status: () => ({ supported, available: false, prompt: null, starting: false, startFailed: false }),
    set_meeting_detection_preferences: ({ value }) => answer(value),
  });
  const settings = { language: "en", meetingDetection: preferences } as Settings;
  // A section of its own each time, reading the status afresh.
  const key = String(++renders);
  act(() => view.root.render(<MeetingRemindersSection key={key} language="en" settings={settings} reload={() => {}} />));
  return native;
}

describe("the meeting reminders settings", () => {
  // The switches answer at once, before "settings-changed" brings the stored record back.
  it("sends the whole preferences with each switch changed, keeping the changes before it", async () => {
    const native = render({ enabled: true, keepRunningOnClose: false, disabledApps: ["slack"] }, true, () => null);
    await settle();
    expect(input("settings-meeting-reminders").checked).toBe(true);
    expect(input("settings-meeting-app-slack").checked).toBe(false);
    expect(input("settings-meeting-app-zoom").checked).toBe(true);
    await act(async () => input("settings-meeting-app-zoom").click());
    await act(async () => input("settings-keep-running-on-close").click());
    await act(async () => input("settings-meeting-app-slack").click());
    const sent = native.calls.filter(([name]) => name === "set_meeting_detection_preferences").map(([, a]) => a);
    expect(sent).toEqual([
      { value: { enabled: true, keepRunningOnClose: false, disabledApps: ["slack", "zoom"] } },
      { value: { enabled: true, keepRunningOnClose: true, disabledApps: ["slack", "zoom"] } },
      { value: { enabled: true, keepRunningOnClose: true, disabledApps: ["zoom"] } },
    ]);
  });

  it("is off and locked while the sound server cannot tell the apps apart, and shows each refusal", async () => {
    render({ enabled: true, keepRunningOnClose: false, disabledApps: [] }, false, () => null);
    await settle();
    expect(input("settings-meeting-reminders").checked).toBe(false);
    expect(input("settings-meeting-reminders").disabled).toBe(true);

    const cases: Array<[string, string]> = [
      ["meeting:invalid_app", "This app cannot be turned off."],
      ["meeting:unsupported", "Meeting reminders need a sound server that tells which app uses the microphone."],
      ["Failed to write settings: Read-only file system", "Failed to write settings: Read-only file system"],
    ];
    for (const [refusal, sentence] of cases) {
      render({ enabled: false, keepRunningOnClose: false, disabledApps: [] }, true, () => {
        throw refusal;
      });
      await settle();
      await act(async () => input("settings-meeting-reminders").click());
      await settle();
      expect(view.container.querySelector('[data-testid="settings-meeting-reminders-error"]')?.textContent).toBe(sentence);
    }
  });

  // A click in the commit that brings a record, before the effects after it have run: what a
  // person's click meets when it lands right after the switch is drawn.
  it("takes a click that lands as soon as a record is drawn", async () => {
    type Preferences = Settings["meetingDetection"];
    const stored = { enabled: true, keepRunningOnClose: false, disabledApps: [] };
    const cases: Array<[string, Preferences | null, Array<[Preferences, string]>, Preferences[]]> = [
      ["the first record", null, [[stored, "settings-meeting-reminders"]], [{ ...stored, enabled: false }]],
      [
        "a record that changed after a switch",
        stored,
        [
          [stored, "settings-keep-running-on-close"],
          [{ ...stored, disabledApps: ["slack"] }, "settings-meeting-reminders"],
        ],
        [
          { ...stored, keepRunningOnClose: true },
          { enabled: false, keepRunningOnClose: false, disabledApps: ["slack"] },
        ],
      ],
    ];
    for (const [name, first, steps, expected] of cases) {
      const native = installFakeNative("settings", {
        get_meeting_detection_status: () => ({ supported: true, available: false, prompt: null, starting: false, startFailed: false }),
        set_meeting_detection_preferences: () => null,
      });
      const key = String(++renders);
      const show = (preferences: Preferences | null, click?: string) => {
        const settings = preferences && ({ language: "en", meetingDetection: preferences } as Settings);
        act(() =>
          view.root.render(
            <>
              <MeetingRemindersSection key={key} language="en" settings={settings} reload={() => {}} />
              {click && <ClickInCommit id={click} />}
            </>,
          ),
        );
      };
      show(first);
      await settle();
      for (const [preferences, click] of steps) {
        show(preferences, click);
        await settle();
      }
      const sent = native.calls.filter(([command]) => command === "set_meeting_detection_preferences").map(([, a]) => a);
      expect(sent, name).toEqual(expected.map((value) => ({ value })));
    }
  });
});

// Clicks the switch `id` in each commit it is part of.
function ClickInCommit(props: { id: string }) {
  useLayoutEffect(() => input(props.id).click());
  return null;
}
