import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { resetErrors, subscribeErrors } from "../../errors/errors";
import { installFakeNative, settle, type Answer } from "../../testing/fakeNative";
import { mountEachTest } from "../../testing/mount";
import type { LoadedSession } from "./meetingsApi";
import { RecorrectSession } from "./RecorrectSession";

const view = mountEachTest();
afterEach(() => resetErrors());

const shown = (id: string) => view.container.querySelector(`[data-testid="${id}"]`)?.textContent ?? null;
const click = (id: string) => act(async () => (view.container.querySelector(`[data-testid="${id}"]`) as HTMLElement).click());

// The native side answers the picker and the run as the test says; the run's events are the
// test's to send while the run is held.
function native(picked: string[], run: Answer) {
  let release: (value: unknown) => void = () => {};
  const answers: Record<string, Answer> = {
    pick_files: () => picked,
    recorrect_session: (args) => new Promise((resolve) => (release = () => resolve(run(args)))),
    load_session: () => ({ success: true, data: { id: "m1", name: "Budget", contextFiles: ["/f/Budget.xlsx"] } }),
  };
  const fake = installFakeNative("chatbot", answers);
  return { ...fake, release: () => act(async () => release(null)) };
}

function mount() {
  const refreshed: Array<[LoadedSession, boolean]> = [];
  const dialog: string[][] = [];
  subscribeErrors((errors) => dialog.push(errors.map((error) => error.message)));
  act(() => view.root.render(<RecorrectSession sessionId="m1" language={null} onRefreshed={(m, applied) => refreshed.push([m, applied])} />));
  return { refreshed, dialog };
}

describe("RecorrectSession", () => {
  it("runs with the picked files, shows processing, then the result line and the meeting read again", async () => {
    const fake = native(["/f/Budget.xlsx"], () => ({ success: true, data: null }));
    const { refreshed, dialog } = mount();
    await settle();
    await click("recorrect-session-button");
    expect(fake.calls).toContainEqual(["recorrect_session", { sessionId: "m1", newContextPaths: ["/f/Budget.xlsx"] }]);
    expect(shown("recorrect-session-processing")).toBe("Re-correcting the meeting…");
    await fake.emit("session:state_changed", { sessionId: "other", state: "ready" });
    await fake.emit("session:state_changed", { sessionId: "m1", state: "processing" });
    expect(shown("recorrect-session-processing")).toBe("Processing");
    await fake.emit("session:state_changed", { sessionId: "m1", state: "ready" });
    expect(shown("recorrect-session-processing")).toBe("Processing");
    const applied = { sessionId: "m1", summaryChanged: true, notesCount: 2, boundCount: 1, contextCorrectionApplied: true };
    await fake.emit("correction:applied", applied);
    await fake.emit("session:state_changed", { sessionId: "m1", state: "ready" });
    await fake.release();
    await settle();
    expect(shown("recorrect-session-processing")).toBeNull();
    expect(shown("recorrect-session-result")).toBe(
      "2 correction notes in force, 1 to-do attached to files; the summary was rewritten",
    );
    expect(refreshed.map(([meeting, used]) => [meeting.contextFiles, used])).toEqual([[["/f/Budget.xlsx"], true]]);
    expect(dialog.flat()).toEqual([]);
  });

  it("puts a failure in the error dialog once, and a cancelled picker runs nothing", async () => {
    const error = "No parseable context content is available";
    const fake = native(["/f/Budget.xlsx"], () => ({ success: false, error }));
    const { dialog } = mount();
    await settle();
    await click("recorrect-session-button");
    const applied = { sessionId: "m1", summaryChanged: false, notesCount: 0, boundCount: 0, error };
    await fake.emit("correction:applied", applied);
    await fake.release();
    await settle();
    expect(shown("recorrect-session-result")).toBe("0 correction notes in force, 0 to-dos attached to files; the summary is unchanged");
    expect(dialog.at(-1)).toEqual([error]);

    const refused = native(["/f/Budget.xlsx"], () => ({ success: false, error: "session not found: m1" }));
    await click("recorrect-session-button");
    await refused.release();
    await settle();
    expect(dialog.at(-1)).toEqual([error, "session not found: m1"]);

    const cancelled = native([], () => ({ success: true, data: null }));
    await click("recorrect-session-button");
    expect(cancelled.calls.map(([name]) => name)).toEqual(["pick_files"]);
  });
});
