import { act } from "react";
import { describe, expect, it } from "vitest";
import { installFakeNative, settle, type Answer } from "../../testing/fakeNative";
import { mountEachTest } from "../../testing/mount";
import { MeetingsView } from "./MeetingsView";
import { IDENTITIES_CHANGED, type SpeakerLine, type SpeakerNamesView } from "./speakerNamesApi";

const view = mountEachTest();

const ATTEMPT = "attempt-1";
const identity = (n: number) => ({ attemptId: ATTEMPT, providerSpeakerId: `speaker_${n}` });

// Two speakers, the first twice; a line of nobody's.
function lines(names: [string, string]): SpeakerLine[] {
  return [
    { id: "l1", timestamp: 1_000, speaker: names[0], text: "The draft is ready.", speakerIdentity: identity(0) },
    { id: "l2", timestamp: 4_000, speaker: names[1], text: "Send it over.", speakerIdentity: identity(1) },
    { id: "l3", timestamp: 7_000, speaker: names[0], text: "Done.", speakerIdentity: identity(0) },
    { id: "l4", timestamp: 9_000, text: "(applause)" },
  ];
}

function namesView(revision: number, names: [string, string]): SpeakerNamesView {
  return {
    sessionId: "m1",
    revision,
    transcript: lines(names),
    summaryStale: false,
    notes: [{ id: "n1", sessionId: "m1", content: `- ${names[1]} sends the draft.`, isEdited: false, createdAt: "t", updatedAt: "t" }],
    summaryPreview: null,
    citations: [{ bulletText: `${names[1]} sends the draft`, lineIds: ["l2"], quotes: [] }],
  };
}

// A signed-in account 7 and a meeting "m1" of two speakers; `more` answers the naming commands.
function meeting(more: Record<string, Answer>, transcript: SpeakerLine[] = lines(["speaker_0", "speaker_1"])) {
  return installFakeNative("chatbot", {
    list_sessions: () => ({ success: true, data: [{ id: "m1", title: "Review", createdAt: "2026-03-01T10:00:00Z", isMeeting: true }] }),
    get_session_by_id: () => ({ success: true, data: { id: "m1", name: "Review", state: "completed" } }),
    load_session: () => ({
      success: true,
      data: {
        ...namesView(0, ["speaker_0", "speaker_1"]),
        id: "m1",
        name: "Review",
        state: "completed",
        transcript,
        contextFiles: [],
        summaryCitations: namesView(0, ["speaker_0", "speaker_1"]).citations,
      },
    }),
    get_server_base_url: () => "https://product.test",
    auth_status: () => ({ authenticated: true, userId: 7 }),
    ...more,
  });
}

const texts = (selector: string) =>
  Array.from(view.container.querySelectorAll(selector)).map((element) => element.textContent);
const rows = () => texts(".speaker-name-shown");
const shown = () => ({
  speakers: texts(".meetings-speaker"),
  note: texts(".meetings-note p"),
  sources: texts(".meetings-citation"),
});
const error = () => view.container.querySelector('[data-testid="meeting-action-error"]')?.textContent ?? null;

async function open() {
  act(() => view.root.render(<MeetingsView />));
  await settle();
  await act(async () => (view.container.querySelector('[data-meeting-id="m1"]') as HTMLButtonElement).click());
  await settle();
}

function row(n: number) {
  return view.container.querySelector(`.speaker-name-row[data-speaker-id="speaker_${n}"]`) as HTMLElement;
}
async function type(n: number, text: string) {
  const input = row(n).querySelector('[data-testid="speaker-name-input"]') as HTMLInputElement;
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  await act(async () => {
    setValue.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
async function press(n: number, testId: "speaker-name-save" | "speaker-name-unknown") {
  await act(async () => (row(n).querySelector(`[data-testid="${testId}"]`) as HTMLButtonElement).click());
}

// An answer the test gives when it chooses.
function later<T>() {
  let give!: (value: T) => void;
  let refuse!: (error: unknown) => void;
  const promise = new Promise<T>((resolve, reject) => {
    give = resolve;
    refuse = reject;
  });
  return { promise, give, refuse };
}

describe("the Speakers panel", () => {
  it("renames with the revision it read, shows progress, then draws lines, notes and sources from the answer", async () => {
    const answers = [later<SpeakerNamesView>(), later<SpeakerNamesView>()];
    const native = meeting({
      get_speaker_names: () => namesView(3, ["speaker_0", "speaker_1"]),
      assign_speaker_names: () => answers[native.calls.filter(([c]) => c === "assign_speaker_names").length - 1].promise,
    });
    await open();
    expect(native.calls.filter(([c]) => c === "get_speaker_names")).toEqual([["get_speaker_names", { sessionId: "m1", expectedUserId: 7 }]]);
    expect(rows()).toEqual(["speaker_0", "speaker_1"]);
    // A field still holding the shown name has nothing to save (it would store the label).
    expect(texts('[data-testid="speaker-name-save"]:disabled')).toHaveLength(2);

    await type(1, "  Ann  ");
    expect(texts('[data-testid="speaker-name-save"]:disabled')).toHaveLength(1);
    await press(1, "speaker-name-save");
    expect(native.calls.at(-1)).toEqual([
      "assign_speaker_names",
      { sessionId: "m1", expectedUserId: 7, expectedRevision: 3, edits: [{ identity: identity(1), name: "  Ann  " }] },
    ]);
    expect(texts(".speaker-name-saving")).toEqual(["Saving the name…"]);
    expect(texts('[data-testid="speaker-name-save"]:disabled')).toHaveLength(2);
    await act(async () => answers[0].give(namesView(4, ["speaker_0", "Ann"])));
    await settle();
    expect(texts(".speaker-name-saving")).toEqual([]);
    expect(rows()).toEqual(["speaker_0", "Ann"]);
    expect(shown()).toEqual({
      speakers: ["speaker_0", "Ann", "speaker_0", "Unknown speaker"],
      note: ["Ann sends the draft."],
      sources: ["Ann sends the draft"],
    });

    // Unknown sends no name, with the answer's revision.
    await press(0, "speaker-name-unknown");
    expect(native.calls.at(-1)).toEqual([
      "assign_speaker_names",
      { sessionId: "m1", expectedUserId: 7, expectedRevision: 4, edits: [{ identity: identity(0), name: null }] },
    ]);
    await act(async () => answers[1].give(namesView(5, ["", "Ann"])));
    await settle();
    expect(rows()).toEqual(["Unknown speaker", "Ann"]);
    expect(shown().speakers).toEqual(["Unknown speaker", "Ann", "Unknown speaker", "Unknown speaker"]);
    expect(error()).toBeNull();
  });

  // [the refusal, whether the panel reads the names again]
  const refusals: Array<[string, boolean]> = [
    ["Invalid path: Enter a speaker name between 1 and 120 characters without line breaks.", false],
    ["Account changed. Reopen the meeting.", false],
    ["Finish recording or processing before naming speakers.", false],
    [`Invalid path: ${IDENTITIES_CHANGED}`, true],
  ];
  it.each(refusals)("shows the refusal %j above the meeting, reading the names again: %s", async (refusal, reloads) => {
    // Meanwhile another window named the first speaker "Bea".
    const reads = [namesView(2, ["speaker_0", "speaker_1"]), namesView(3, ["Bea", "speaker_1"])];
    let read = 0;
    const native = meeting({
      get_speaker_names: () => reads[Math.min(read++, 1)],
      assign_speaker_names: () => Promise.reject(refusal),
    });
    await open();
    await type(0, "x".repeat(121));
    await press(0, "speaker-name-save");
    await settle();
    expect(error()).toBe(refusal);
    const gets = native.calls.filter(([c]) => c === "get_speaker_names");
    expect(gets).toHaveLength(reloads ? 2 : 1);
    expect(rows()).toEqual(reloads ? ["Bea", "speaker_1"] : ["speaker_0", "speaker_1"]);
    expect(shown().speakers).toEqual(reloads ? ["Bea", "speaker_1", "Bea", "Unknown speaker"] : ["speaker_0", "speaker_1", "speaker_0", "Unknown speaker"]);
    // The field keeps what was typed unless the names were read again.
    const field = view.container.querySelector('[data-testid="speaker-name-input"]') as HTMLInputElement;
    expect(field.value).toBe(reloads ? "Bea" : "x".repeat(121));

    // The next rename carries the revision of the names last read.
    await press(1, "speaker-name-unknown");
    await settle();
    const renames = native.calls.filter(([c]) => c === "assign_speaker_names");
    expect((renames.at(-1)?.[1] as { expectedRevision: number }).expectedRevision).toBe(reloads ? 3 : 2);
  });

  // [what the account check answers, the panel's line, whether it is an alert]
  const noAccount: Array<[string, Answer, string, boolean]> = [
    ["nobody signed in", () => ({ authenticated: false, userId: null }), "Sign in to name this meeting's speakers.", false],
    [
      "the server unreachable",
      () => Promise.reject("auth check failed: cannot connect"),
      "The account could not be checked, so this meeting's speakers cannot be named: auth check failed: cannot connect",
      true,
    ],
  ];
  it.each(noAccount)("says why nothing is offered with %s", async (_case, auth_status, line, alert) => {
    const native = meeting({ auth_status });
    await open();
    const panel = view.container.querySelector('[data-testid="speaker-names-panel"]') as HTMLElement;
    expect(panel.querySelector("h2")?.textContent).toBe("Speakers");
    const unavailable = panel.querySelector('[data-testid="speaker-names-unavailable"]');
    expect(unavailable?.textContent).toBe(line);
    expect(unavailable?.getAttribute("role") === "alert").toBe(alert);
    expect(panel.querySelectorAll(".speaker-name-row")).toHaveLength(0);
    expect(native.calls.map(([c]) => c)).not.toContain("get_speaker_names");
    expect(error()).toBeNull();
  });

  it("puts a failed read of the names above the meeting", async () => {

    meeting({ get_speaker_names: () => Promise.reject("Account changed. Reopen the meeting.") });
    await open();
    expect(error()).toBe("Account changed. Reopen the meeting.");
    expect(view.container.querySelector('[data-testid="speaker-names-panel"]')).toBeNull();
  });

  it("offers no panel for a meeting without speakers to name", async () => {
    const plain = meeting({}, [{ id: "l1", timestamp: 1_000, speaker: "Ada", text: "Hello" }]);
    await open();
    expect(view.container.querySelector('[data-testid="speaker-names-panel"]')).toBeNull();
    expect(plain.calls.map(([c]) => c)).not.toContain("get_speaker_names");
  });
});
