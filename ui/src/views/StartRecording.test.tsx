import { act } from "react";
import { describe, expect, it } from "vitest";
import { resetErrors } from "../errors/errors";
import { installFakeNative, settle } from "../testing/fakeNative";
import { mountEachTest } from "../testing/mount";
import { StartRecording } from "./StartRecording";

const view = mountEachTest(resetErrors);

describe("the chat window's Start", () => {
  it("starts a recording once per click, and offers no second start while the first is asked", async () => {
    let answer: (value: unknown) => void = () => {};
    const native = installFakeNative("chatbot", {
      start_recording: () => new Promise((resolve) => (answer = resolve)),
    });
    act(() => view.root.render(<StartRecording language="en" />));
    const start = view.container.querySelector("[data-testid=start-recording-button]") as HTMLButtonElement;
    expect(start.textContent).toBe("Start recording");
    act(() => start.click());
    await settle();
    expect(start.disabled).toBe(true);
    answer({ success: true, data: { id: "m1" } });
    await settle();
    expect(start.disabled).toBe(false);
    expect(native.calls.filter(([name]) => name === "start_recording")).toEqual([["start_recording", {}]]);
  });
});
