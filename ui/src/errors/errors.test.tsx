import { act } from "react";
import { describe, expect, it } from "vitest";
import { mountEachTest } from "../testing/mount";
import { installFakeNative, settle } from "../testing/fakeNative";
import { ErrorBoundary } from "./ErrorBoundary";
import { attempt, claimErrors, receiveErrorEvent, resetErrors } from "./errors";
import { ErrorSurface } from "./ErrorSurface";

const view = mountEachTest(resetErrors);

const texts = (selector: string) => Array.from(view.container.querySelectorAll(selector)).map((e) => e.textContent);

describe("error surface", () => {
  it("shows failed answers and error events with their native text, and what a missing account needs", async () => {
    installFakeNative("settings", {});
    act(() => view.root.render(<ErrorSurface language="en" />));
    expect(view.container.querySelector('[data-testid="error-dialog"]')).toBeNull();

    const answer = await act(() =>
      attempt(async () => ({ success: false, error: "Storage error: not signed in: no active account scope" })),
    );
    expect(answer).toBeUndefined();
    await act(() => attempt(() => Promise.reject("Command pause_recording not found")));
    act(() => receiveErrorEvent({ code: "ASR_FAILED", message: "The speech service refused the key", sessionId: "m1" }));
    // The same failure as an answer and as an event is shown once.
    act(() => receiveErrorEvent({ code: "ERROR", message: "Command pause_recording not found" }));
    act(() => receiveErrorEvent({ code: "ERROR", message: "Failed to pause: Command pause_recording not found" }));
    // A view that shows an event itself claims it; nonsense is no event.
    const unclaim = claimErrors((payload) => payload.code === "AUDIO_CAPTURE_INTERRUPTED");
    act(() => receiveErrorEvent({ code: "AUDIO_CAPTURE_INTERRUPTED", message: "interrupted" }));
    act(() => receiveErrorEvent("nonsense"));
    unclaim();

    expect(texts(".error-text")).toEqual([
      "Storage error: not signed in: no active account scope",
      "Command pause_recording not found",
      "The speech service refused the key",
    ]);
    expect(texts(".error-advice")).toEqual([
      "Recording needs an active account: sign in, or turn on developer mode with your own speech and model keys (see “Getting started” in the README).",
    ]);
    // A successful answer is handed back untouched.
    expect(await attempt(async () => ({ success: true, data: 1 }))).toEqual({ success: true, data: 1 });

    await act(async () => (view.container.querySelector(".error-dismiss") as HTMLButtonElement).click());
    expect(texts(".error-text")).toHaveLength(2);
  });

  it("puts a plain sentence in the interface language above each known internal text, the text kept exact", async () => {
    installFakeNative("chatbot", {});
    act(() => view.root.render(<ErrorSurface language="de" />));
    const internal = [
      "Storage error: not signed in: no active account scope",
      "JSON parse error: could not extract task array",
      "xdg-open exited with code 3",
      "ElevenLabs API key not found. Set [asr.elevenlabs].api_key or enable Use Velterand Server",
      "The summary could not be started: Opencode Velterand mode requires [opencode].user_token",
      "Failed to parse api_keys.toml: expected '='",
      "IO error: No space left on device (os error 28)",
      "Invalid path: The transcript changed. Regenerate the summary before exporting it.",
      "Session folder not found: /home/ann/m1",
      "start: cannot connect to https://api.quorvil.example/api/desktop-login/start: Could not resolve host: " +
        "api.quorvil.example [timeout=false connect=true request=true body=false]",
      "sign-in failed: access_denied (The user declined)",
    ];
    internal.forEach((message) => act(() => receiveErrorEvent({ code: "ERROR", message })));
    act(() => receiveErrorEvent({ code: "ERROR", message: "No transcript to export." }));
    await settle();
    const items = Array.from(view.container.querySelectorAll(".error-dialog li"));
    expect(items.map((item) => item.querySelector(".error-text")?.textContent)).toEqual([...internal, "No transcript to export."]);
    const plain = items.map((item) => item.querySelector(".error-advice")?.textContent ?? null);
    // Each sentence is German and comes first, above the exact text.
    plain.slice(0, internal.length).forEach((sentence, i) => {
      expect(sentence, internal[i]).toMatch(/\S/);
      expect(items[i].firstElementChild?.className).toBe("error-advice");
    });
    expect(plain[0]).toContain("Konto");
    expect(new Set(plain.slice(0, internal.length)).size).toBe(internal.length);
    // A text that explains itself stands alone.
    expect(plain.at(-1)).toBeNull();
  });

  it("has the widget hand its failures to the chat window, which it brings up", async () => {
    const native = installFakeNative("main", { show_chatbot: () => null, "plugin:event|emit_to": () => null });
    act(() => view.root.render(<ErrorSurface language="en" />));
    await act(() => attempt(async () => ({ success: false, error: "Missing speech key" })));
    await settle();
    act(() => receiveErrorEvent({ code: "ASR_FAILED", message: "shown by the chat window" }));
    expect(view.container.querySelector('[data-testid="error-dialog"]')).toBeNull();
    expect(native.calls).toEqual([
      ["show_chatbot", { mode: "pinned" }],
      ["plugin:event|emit_to", { target: "chatbot", event: "error", payload: { code: "COMMAND_FAILED", message: "Missing speech key" } }],
    ]);
  });

  it("shows a crashed view's failure instead of a blank window", () => {
    const Broken = () => {
      throw new Error("cannot read the record");
    };
    const quiet = console.error;
    console.error = () => {};
    act(() =>
      view.root.render(
        <ErrorBoundary>
          <Broken />
        </ErrorBoundary>,
      ),
    );
    console.error = quiet;
    expect(texts('[data-testid="error-boundary-fallback"] p')).toEqual(["Something went wrong: cannot read the record"]);
  });

  it("offers the recharge view for a refusal for credit", async () => {
    const native = installFakeNative("chatbot", { show_profile_window: () => null });
    act(() => view.root.render(<ErrorSurface language="en" />));
    act(() => receiveErrorEvent({ code: "ERROR", message: "something else" }));
    act(() => receiveErrorEvent({ code: "INSUFFICIENT_CREDIT", message: "Insufficient credit for speech recognition." }));
    expect(texts('[data-testid="error-top-up"]')).toEqual(["Top up"]);
    act(() => (view.container.querySelector('[data-testid="error-top-up"]') as HTMLButtonElement).click());
    await settle();
    expect(native.calls).toEqual([["show_profile_window", { view: "recharge" }]]);
    expect(texts(".error-text")).toEqual(["something else"]);
  });
});
