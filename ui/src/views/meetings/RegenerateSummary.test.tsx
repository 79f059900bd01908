import { act } from "react";
import { describe, expect, it } from "vitest";
import { installFakeNative, settle, type Answer } from "../../testing/fakeNative";
import { meetingNote } from "../../testing/meetingNote";
import { mountEachTest } from "../../testing/mount";
import { MeetingsView } from "./MeetingsView";
import type { RegeneratedSummary, SpeakerLine, SpeakerNamesView } from "./speakerNamesApi";

const view = mountEachTest();

const identity = { attemptId: "attempt-1", providerSpeakerId: "speaker_0" };
const lines = (name: string): SpeakerLine[] => [
  { id: "l1", timestamp: 1_000, speaker: name, text: "I send the draft.", speakerIdentity: identity },
];
// The meeting as it was made: two notes (the summary is their texts joined by one empty line).
const madeNotes = [meetingNote("n1", "## Summary\n- speaker_0 sends the draft. "), meetingNote("n2", "## Action items\n- Draft")];

function namesView(revision: number, name: string): SpeakerNamesView {
  return {
    sessionId: "m1",
    revision,
    transcript: lines(name),
    summaryStale: name !== "speaker_0",
    notes: madeNotes,
    summaryPreview: null,
    citations: [],
  };
}

const regenerated: RegeneratedSummary = {
  snapshot: namesView(4, "Ann"),
  notes: [meetingNote("note-9", "## Summary\n- Ann sends the draft.")],
  citations: [{ bulletText: "Ann sends the draft", lineIds: ["l1"], quotes: [] }],
};

// A signed-in account 7, a meeting "m1" whose names are at revision 3, and the template list.
function meeting(more: Record<string, Answer>) {
  return installFakeNative("chatbot", {
    list_sessions: () => ({ success: true, data: [{ id: "m1", title: "Review", createdAt: "2026-03-01T10:00:00Z", isMeeting: true }] }),
    get_session_by_id: () => ({ success: true, data: { id: "m1", name: "Review", state: "completed" } }),
    load_session: () => ({
      success: true,
      data: { id: "m1", name: "Review", state: "completed", transcript: lines("speaker_0"), notes: madeNotes, contextFiles: [], summaryCitations: [] },
    }),
    get_server_base_url: () => "https://product.test",
    auth_status: () => ({ authenticated: true, userId: 7 }),
    get_speaker_names: () => namesView(3, "speaker_0"),
    get_summary_templates: () => ({ selected: "editable", custom: [{ id: "5f0c1c1e-8a51-4a47-9a3b-0b6c2f7d9e10", name: "Board", source: "blank" }] }),
    ...more,
  });
}

const $ = (selector: string) => view.container.querySelector(selector);
const texts = (selector: string) => Array.from(view.container.querySelectorAll(selector)).map((e) => e.textContent);
const button = () => $('[data-testid="regenerate-summary-button"]') as HTMLButtonElement;
const error = () => $('[data-testid="meeting-action-error"]')?.textContent ?? null;

async function open(language: string | null = null) {
  act(() => view.root.render(<MeetingsView language={language} />));
  await settle();
  await act(async () => ($('[data-meeting-id="m1"]') as HTMLButtonElement).click());
  await settle();
}
async function choose(value: string) {
  const select = $('[data-testid="regenerate-summary-template"]') as HTMLSelectElement;
  await act(async () => {
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
}
async function regenerate() {
  await act(async () => button().click());
  await settle();
}
const regenerations = (native: { calls: Array<[string, unknown]> }) =>
  native.calls.filter(([c]) => c === "regenerate_speaker_summary").map(([, args]) => args);

describe("Regenerate of a meeting's summary", () => {
  it("sends the names' revision after a rename and the summary as shown, says it runs, then redraws from the answer", async () => {
    let give!: (answer: RegeneratedSummary) => void;
    const native = meeting({
      assign_speaker_names: () => namesView(4, "Ann"),
      regenerate_speaker_summary: () => new Promise((resolve) => (give = resolve)),
    });
    await open();
    expect(texts('[data-testid="regenerate-summary-template"] option')).toEqual([
      "Keep the meeting's template",
      "Quorvil (classic)",
      "By topic",
      "Board",
    ]);
    // Rename the speaker: the revision the answer names is the one the regeneration sends.
    const input = $('[data-testid="speaker-name-input"]') as HTMLInputElement;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, "Ann");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => ($('[data-testid="speaker-name-save"]') as HTMLButtonElement).click());
    await settle();

    await regenerate();
    expect(regenerations(native)).toEqual([
      {
        sessionId: "m1",
        expectedUserId: 7,
        expectedRevision: 4,
        expectedSummary: "## Summary\n- speaker_0 sends the draft. \n\n## Action items\n- Draft",
      },
    ]);
    expect(button().disabled).toBe(true);
    expect(texts('[data-testid="regenerate-summary-progress"]')).toEqual(["Writing the summary again…"]);

    await act(async () => give(regenerated));
    await settle();
    expect(button().disabled).toBe(false);
    expect($('[data-testid="regenerate-summary-progress"]')).toBeNull();
    expect({
      notes: texts(".meetings-note p"),
      sources: texts(".meetings-citation"),
      speakers: texts(".meetings-speaker"),
    }).toEqual({ notes: ["Ann sends the draft."], sources: ["Ann sends the draft"], speakers: ["Ann"] });
    expect(error()).toBeNull();
  });

  // [the template chosen, the templateId sent]
  const templates: Array<[string, string | undefined]> = [
    ["editable", "editable"],
    ["byTopic", "byTopic"],
    ["5f0c1c1e-8a51-4a47-9a3b-0b6c2f7d9e10", "5f0c1c1e-8a51-4a47-9a3b-0b6c2f7d9e10"],
    ["", undefined],
  ];
  it.each(templates)("with the template %j chosen sends templateId %j", async (choice, sent) => {
    const native = meeting({ regenerate_speaker_summary: () => regenerated });
    await open();
    await choose("byTopic");
    await choose(choice);
    await regenerate();
    const [args] = regenerations(native) as Array<Record<string, unknown>>;
    expect(args.templateId).toBe(sent);
    expect("templateId" in args).toBe(sent !== undefined);
    expect(args.expectedRevision).toBe(3);
  });

  // [the language, the refusal, the text on the meeting's error line]
  const refusals: Array<[string | null, unknown, string]> = [
    [null, "Finish recording or processing before regenerating the summary.", "Finish recording or processing before regenerating the summary."],
    [null, "Regeneration produced no summary.", "Regeneration produced no summary."],
    [
      null,
      { kind: "profileLookupUnavailable" },
      "The speakers' profiles could not be looked up, so the summary was not written again. Try again later.",
    ],
    ["fr", { kind: "profileLookupUnavailable" }, "Les profils des intervenants n'ont pas pu être consultés, le résumé n'a donc pas été réécrit. Réessayez plus tard."],
    ["fr", { kind: "somethingElse" }, '{"kind":"somethingElse"}'],
  ];
  it.each(refusals)("in %j shows the refusal %j as %j and keeps the summary", async (language, refusal, text) => {
    meeting({ regenerate_speaker_summary: () => Promise.reject(refusal) });
    await open(language);
    await regenerate();
    expect(error()).toBe(text);
    expect(button().disabled).toBe(false);
    expect(texts(".meetings-note p").map((text) => text?.trim())).toEqual(["speaker_0 sends the draft.", "Draft"]);
  });

  it("offers nothing to send until the speaker names are read", async () => {
    const native = meeting({ get_speaker_names: () => Promise.reject("Account changed. Reopen the meeting.") });
    await open();
    expect(button().disabled).toBe(true);
    await regenerate();
    expect(regenerations(native)).toEqual([]);
  });
});
