import { act } from "react";
import { describe, expect, it } from "vitest";
import { installFakeNative, settle } from "../testing/fakeNative";
import { mountEachTest } from "../testing/mount";
import { MeetingDetectedView } from "./MeetingDetected";

const view = mountEachTest();
const zoom = { id: "p1", appId: "zoom", appName: "Zoom", kind: "meeting" };
const status = (extra: object = {}) => ({
  supported: true,
  available: true,
  prompt: zoom,
  starting: false,
  startFailed: false,
  ...extra,
});
const byId = (id: string) => view.container.querySelector(`[data-testid="${id}"]`) as HTMLElement | null;

describe("the meeting suggestion window", () => {
  it("names the app, takes notes of it and shows the start until it is done", async () => {
    const native = installFakeNative("meeting-detected", {
      get_meeting_detection_status: () => status(),
      take_meeting_notes: () => null,
    });
    act(() => view.root.render(<MeetingDetectedView />));
    await settle();
    expect(view.container.textContent).toContain("Zoom");
    await act(async () => byId("meeting-suggestion-take-notes")!.click());
    expect(native.calls).toContainEqual(["take_meeting_notes", { id: "p1" }]);
    await native.emit("meeting:detection", status({ starting: true }));
    expect(view.container.textContent).toContain("Starting…");
    expect(byId("meeting-suggestion-take-notes")).toBeNull();
    await native.emit("meeting:detection", status({ prompt: null }));
    expect(view.container.textContent).toBe("");
  });

  it("puts each refusal and a failed start on screen as a sentence", async () => {
    const cases: Array<[string, string]> = [
      ["meeting:busy", "Quorvil is busy with a recording or another task. Try again when it is done."],
      ["meeting:stale", "This meeting is no longer going on."],
      ["Something else went wrong", "Something else went wrong"],
    ];
    for (const [answer, sentence] of cases) {
      const native = installFakeNative("meeting-detected", {
        get_meeting_detection_status: () => status(),
        dismiss_meeting_detection: () => {
          throw answer;
        },
      });
      act(() => view.root.render(<MeetingDetectedView key={answer} />));
      await settle();
      await act(async () => byId("meeting-suggestion-dismiss")!.click());
      await settle();
      expect(byId("meeting-suggestion-error")?.textContent, answer).toBe(sentence);
      await native.emit("meeting:detection", status({ startFailed: true }));
      expect(byId("meeting-suggestion-error")?.textContent).toBe(sentence);
    }
    installFakeNative("meeting-detected", { get_meeting_detection_status: () => status({ startFailed: true }) });
    act(() => view.root.render(<MeetingDetectedView key="failed" />));
    await settle();
    expect(byId("meeting-suggestion-error")?.textContent).toBe("The recording could not be started.");
    expect(byId("meeting-suggestion-take-notes")).toBeNull();
    expect(byId("meeting-suggestion-dismiss")).not.toBeNull();
  });
});
