import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { resetErrors, subscribeErrors, type ShownError } from "../../errors/errors";
import { installFakeNative } from "../../testing/fakeNative";
import { mountEachTest } from "../../testing/mount";
import { RecorrectTodos } from "./RecorrectTodos";

const view = mountEachTest();
afterEach(() => resetErrors());

// The command's answers are handed out by the test, one call at a time.
function fakeNative() {
  const answers: Array<{ resolve: (value: unknown) => void; reject: (error: unknown) => void }> = [];
  const native = installFakeNative("chatbot", {
    recorrect_todos: () => new Promise((resolve, reject) => answers.push({ resolve, reject })),
  });
  return { calls: native.calls, answers };
}

const shown = (testId: string) => view.container.querySelector(`[data-testid="${testId}"]`)?.textContent ?? null;
const button = () => view.container.querySelector('[data-testid="recorrect-todos"]') as HTMLButtonElement;

describe("RecorrectTodos", () => {
  it("shows progress while the model works and puts a refusal or a broken call in the error dialog", async () => {
    const native = fakeNative();
    let errors: ShownError[] = [];
    const stop = subscribeErrors((list) => (errors = list));
    act(() => view.root.render(<RecorrectTodos sessionId="m1" language="de" />));
    expect(button().textContent).toBe("To-dos neu korrigieren");

    await act(async () => button().click());
    expect(native.calls).toEqual([["recorrect_todos", { sessionId: "m1" }]]);
    expect(shown("recorrect-todos-progress")).toBe("Die To-dos werden neu ermittelt…");
    expect(button().disabled).toBe(true);
    await act(async () => native.answers[0].resolve({ success: true, data: null }));
    expect(shown("recorrect-todos-progress")).toBeNull();
    expect(shown("recorrect-todos-done")).toBe("To-dos neu korrigiert");
    expect(errors).toEqual([]);

    const refusal = "Task execution for this meeting is still running or stopping. Please wait before retrying.";
    await act(async () => button().click());
    await act(async () => native.answers[1].resolve({ success: false, error: refusal }));
    await act(async () => button().click());
    await act(async () => native.answers[2].reject("the native side went away"));
    expect(errors.map((error) => error.message)).toEqual([refusal, "the native side went away"]);
    expect(shown("recorrect-todos-done")).toBeNull();
    expect(button().disabled).toBe(false);
    stop();
  });
});
