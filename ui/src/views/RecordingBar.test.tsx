import { act } from "react";
import { describe, expect, it } from "vitest";
import { resetErrors, subscribeErrors } from "../errors/errors";
import { installFakeNative, settle } from "../testing/fakeNative";
import { mountEachTest } from "../testing/mount";
import { followParticipants, resetParticipants } from "./participantsReading";
import { RecordingBar } from "./RecordingBar";
import type { RecordingMeeting } from "./recordingMeeting";

const view = mountEachTest(() => {
  resetErrors();
  resetParticipants();
});
const meeting: RecordingMeeting = { sessionId: "m1", state: "recording", startedAt: null, pausedMs: 0, pausedSince: null };
const participants = () => view.container.querySelector(".recording-participants")?.textContent ?? null;

describe("the recording bar's participants", () => {
  it("shows the last reading of the recorded meeting's roster, or why none was read", async () => {
    const native = installFakeNative("chatbot", {});
    await followParticipants();
    act(() => view.root.render(<RecordingBar meeting={meeting} language="en" />));
    await settle();
    expect(participants()).toBeNull();
    const cases: [unknown, string | null][] = [
      [{ sessionId: "m1", status: "complete", count: 2 }, "Participants in the call: 2"],
      [{ sessionId: "m1", status: "complete", count: 3 }, "Participants in the call: 3"],
      [
        { sessionId: "m1", status: "no_candidate", count: 0 },
        "No meeting window found. Open the call in Chrome, Chromium, Edge or teams-for-linux (a browser open before participants were first read must be restarted once).",
      ],
      [{ sessionId: "m1", status: "permission_required", count: 0 }, "Participants cannot be read: this desktop has no accessibility bus."],
      [{ sessionId: "m1", status: "worker_unavailable", count: 0 }, "Participants could not be read (worker_unavailable)."],
      // Not a reading: the last one stays.
      [{ sessionId: "m1", count: 4 }, "Participants could not be read (worker_unavailable)."],
      // Another meeting's reading is not this bar's.
      [{ sessionId: "m2", status: "complete", count: 5 }, "Participants could not be read (worker_unavailable)."],
    ];
    for (const [payload, shown] of cases) {
      await native.emit("recording:participants", payload);
      await settle();
      expect(participants(), JSON.stringify(payload)).toBe(shown);
    }
  });

  it("speaks the interface language", async () => {
    const native = installFakeNative("chatbot", {});
    await followParticipants();
    act(() => view.root.render(<RecordingBar meeting={meeting} language="de" />));
    await settle();
    await native.emit("recording:participants", { sessionId: "m1", status: "complete", count: 2 });
    await settle();
    expect(participants()).toBe("Teilnehmende im Anruf: 2");
  });

  it("shown after a reading arrived, shows the latest reading of its own meeting", async () => {
    const native = installFakeNative("chatbot", {});
    await followParticipants();
    await native.emit("recording:participants", { sessionId: "m1", status: "complete", count: 2 });
    await native.emit("recording:participants", { sessionId: "m1", status: "complete", count: 3 });
    await native.emit("recording:participants", { sessionId: "m2", status: "no_candidate", count: 0 });
    act(() => view.root.render(<RecordingBar meeting={meeting} language="en" />));
    await settle();
    expect(participants()).toBe("Participants in the call: 3");
    // Hidden and shown again, it keeps up with what came in between.
    act(() => view.root.render(<RecordingBar meeting={null} language="en" />));
    await native.emit("recording:participants", { sessionId: "m1", status: "permission_required", count: 0 });
    act(() => view.root.render(<RecordingBar meeting={meeting} language="en" />));
    await settle();
    expect(participants()).toBe("Participants cannot be read: this desktop has no accessibility bus.");
    act(() => view.root.render(<RecordingBar meeting={{ ...meeting, sessionId: "m3" }} language="en" />));
    await settle();
    expect(participants()).toBeNull();
  });
});

describe("the recording bar's time", () => {
  it("is a timer a screen reader does not read out at every tick, in a bar whose changes it does", async () => {
    installFakeNative("chatbot", {});
    act(() => view.root.render(<RecordingBar meeting={meeting} language="en" />));
    await settle();
    const elapsed = view.container.querySelector(".recording-elapsed");
    expect(elapsed?.getAttribute("role")).toBe("timer");
    expect(elapsed?.closest("[aria-live]")?.getAttribute("aria-live")).toBe("off");
    expect(view.container.querySelector(".recording-bar")?.getAttribute("aria-live")).toBe("polite");
  });
});

describe("the recording bar of a finishing meeting", () => {
  it("says the meeting is finishing and offers nothing", async () => {
    installFakeNative("chatbot", {});
    act(() => view.root.render(<RecordingBar meeting={{ ...meeting, state: "finishing", pausedSince: 0 }} language="de" />));
    await settle();
    expect(view.container.querySelector(".recording-state")?.textContent).toBe("Die Besprechung wird abgeschlossen");
    expect(view.container.querySelectorAll("button")).toHaveLength(0);
    expect(view.container.querySelector(".recording-audio")).toBeNull();
  });
});

describe("the recording bar without a live transcript", () => {
  const unavailable = () => view.container.querySelector(".recording-live-unavailable")?.textContent ?? null;

  it("says so, and whether the meeting is transcribed at the end, in place of waiting for speech", async () => {
    const cases: [unknown, string | null][] = [
      [{ batchFallback: true }, "The live transcript is unavailable. The meeting is still being recorded and will be transcribed when you finish it."],
      [
        { batchFallback: false },
        "The live transcript is unavailable, and this recording mode keeps no audio to transcribe at the end: this meeting will have no transcript.",
      ],
    ];
    const native = installFakeNative("chatbot", {});
    for (const [index, [payload, shown]] of cases.entries()) {
      const recorded = { ...meeting, sessionId: `m${index + 10}` };
      act(() => view.root.render(<RecordingBar meeting={recorded} language="en" />));
      await settle();
      expect(unavailable()).toBeNull();
      expect(view.container.querySelector(".recording-audio")?.textContent).toBe("Waiting for speech…");
      await native.emit("audio:live_asr_unavailable", payload);
      await settle();
      expect(unavailable()).toBe(shown);
      expect(view.container.querySelector(".recording-audio")).toBeNull();
      act(() => view.root.render(<RecordingBar meeting={null} language="en" />));
    }
  });

  it("reports it for the meeting the page learns of next when none was followed, and not for a later one", async () => {
    const native = installFakeNative("chatbot", {});
    act(() => view.root.render(<RecordingBar meeting={null} language="en" />));
    await settle();
    await native.emit("audio:live_asr_unavailable", { batchFallback: true });
    act(() => view.root.render(<RecordingBar meeting={meeting} language="en" />));
    await settle();
    expect(unavailable()).not.toBeNull();
    act(() => view.root.render(<RecordingBar meeting={{ ...meeting, sessionId: "m2" }} language="en" />));
    await settle();
    expect(unavailable()).toBeNull();
  });
});

describe("the recording bar of a capture that records its two inputs apart", () => {
  const naming = () => view.container.querySelector(".recording-naming-unavailable")?.textContent ?? null;

  it("says that speaker naming from the recording is not available, for that meeting only, in the page's language", async () => {
    const native = installFakeNative("chatbot", {});
    act(() => view.root.render(<RecordingBar meeting={meeting} language="en" />));
    await settle();
    expect(naming()).toBeNull();
    await native.emit("audio:speaker_naming_unavailable", {});
    await settle();
    expect(naming()).toBe(
      "Speaker naming from the recording is not available for this meeting: the microphone and the computer's sound are recorded apart.",
    );
    // The live transcript still works: the bar still waits for speech.
    expect(view.container.querySelector(".recording-audio")?.textContent).toBe("Waiting for speech…");
    act(() => view.root.render(<RecordingBar meeting={meeting} language="de" />));
    await settle();
    expect(naming()).toBe(
      "Die Benennung der Sprecher aus der Aufnahme ist für diese Besprechung nicht verfügbar: Mikrofon und Computerton werden getrennt aufgenommen.",
    );
    act(() => view.root.render(<RecordingBar meeting={{ ...meeting, sessionId: "m3" }} language="en" />));
    await settle();
    expect(naming()).toBeNull();
  });
});

describe("the recording bar's AI screenshots switch", () => {
  const aiSwitch = () => view.container.querySelector("[data-testid=recording-ai-screenshots-switch]");
  const status = () => view.container.querySelector(".recording-screen-status")?.textContent ?? null;
  const controls = (aiEnabled: boolean) => ({
    aiEnabled,
    monitorId: null,
    source: null,
    automaticSource: aiEnabled,
    windowUnavailable: false,
    manualCount: 0,
  });

  it("reads the meeting's controls, switches with the answer and shows the meeting's status", async () => {
    const asked: unknown[] = [];
    const native = installFakeNative("chatbot", {
      get_recording_visual_controls: () => controls(false),
      set_recording_ai_screenshots: (args) => {
        asked.push(args);
        return controls(args.enabled === true);
      },
    });
    act(() => view.root.render(<RecordingBar meeting={meeting} language="en" />));
    await settle();
    expect(aiSwitch()?.getAttribute("role")).toBe("switch");
    expect(aiSwitch()?.getAttribute("aria-checked")).toBe("false");
    expect(aiSwitch()?.getAttribute("aria-label")).toBe("AI screenshots");
    // Its name is shown beside it, not only on a pointer resting on it.
    expect(view.container.querySelector(".recording-ai-label")?.textContent).toBe("AI screenshots");
    expect(aiSwitch()?.hasAttribute("title")).toBe(false);
    act(() => (aiSwitch() as HTMLButtonElement).click());
    await settle();
    expect(asked).toEqual([{ sessionId: "m1", enabled: true }]);
    expect(aiSwitch()?.getAttribute("aria-checked")).toBe("true");
    await native.emit("visual-context:status", { sessionId: "m2", message: "another meeting's" });
    await settle();
    expect(status()).toBeNull();
    await native.emit("visual-context:status", { sessionId: "m1", message: "Screen context is on · live decisions use text only" });
    await settle();
    expect(status()).toBe("Screen context is on · live decisions use text only");
  });

  it("stays as it was when the switch is refused, with the reason in the error dialog", async () => {
    let shown: string[] = [];
    subscribeErrors((errors) => (shown = errors.map((e) => e.message)));
    installFakeNative("chatbot", {
      get_recording_visual_controls: () => controls(false),
      set_recording_ai_screenshots: () => Promise.reject("Sign in to Quorvil to include screen context"),
    });
    act(() => view.root.render(<RecordingBar meeting={meeting} language="en" />));
    await settle();
    act(() => (aiSwitch() as HTMLButtonElement).click());
    await settle();
    expect(aiSwitch()?.getAttribute("aria-checked")).toBe("false");
    expect(shown).toContain("Sign in to Quorvil to include screen context");
  });
});

describe("the recording bar's pause and Stop", () => {
  const button = (id: string) => view.container.querySelector(`[data-testid=${id}]`) as HTMLButtonElement;

  it("shows what the pause button does by its icon and asks for it; the Stop finishes the meeting", async () => {
    const cases: [RecordingMeeting["state"], string, string][] = [
      ["recording", "lucide-pause", "pause_recording"],
      ["paused", "lucide-play", "resume_recording"],
    ];
    for (const [state, icon, command] of cases) {
      const native = installFakeNative("chatbot", {});
      act(() => view.root.render(<RecordingBar meeting={{ ...meeting, state }} language="en" />));
      await settle();
      expect(button("pause-resume-recording-button").querySelector("svg")?.classList.contains(icon), state).toBe(true);
      act(() => button("pause-resume-recording-button").click());
      act(() => button("stop-recording-pill").click());
      await settle();
      expect(native.calls.map(([name]) => name).filter((name) => name.endsWith("_recording")), state).toEqual([command, "finish_recording"]);
    }
  });
});
