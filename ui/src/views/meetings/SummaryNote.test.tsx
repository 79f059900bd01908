import { act } from "react";
import { describe, expect, it } from "vitest";
import { installFakeNative, settle } from "../../testing/fakeNative";
import { meetingNote } from "../../testing/meetingNote";
import { mountEachTest } from "../../testing/mount";
import { MeetingsView } from "./MeetingsView";
import { SUMMARY_CHANGED } from "./meetingsApi";
import type { SpeakerNamesView } from "./speakerNamesApi";

const view = mountEachTest();

const note = (content: string, id = "n1") => meetingNote(id, content);
const lines = [
  { id: "l1", timestamp: 1_000, speaker: "Ann", text: "We ship on Friday.", speakerIdentity: { attemptId: "a1", providerSpeakerId: "speaker_0" } },
];

describe("a summary note's editor", () => {
  // The fresh read holds the same note changed, or a new note (a summary regenerated elsewhere):
  // either way the draft stays and the save names what the person saw.
  it.each([
    ["the same note changed", "n1"],
    ["a regenerated note", "n2"],
  ])("names the note as shown when the editing began, though a fresh read replaced it meanwhile: %s", async (_case, freshId) => {
    // The Speakers panel's read answers late, with the note another window stored meanwhile.
    let answerNames: (view: SpeakerNamesView) => void = () => {};
    const native = installFakeNative("chatbot", {
      list_sessions: () => ({ success: true, data: [{ id: "m1", title: "Review", createdAt: "2026-03-01T10:00:00Z", isMeeting: true }] }),
      get_session_by_id: () => ({ success: true, data: { id: "m1", name: "Review", state: "completed" } }),
      load_session: () => ({
        success: true,
        data: { id: "m1", name: "Review", state: "completed", transcript: lines, notes: [note("- Ship on Friday.")], contextFiles: [], summaryCitations: [] },
      }),
      get_server_base_url: () => "https://product.test",
      auth_status: () => ({ authenticated: true, userId: 7 }),
      get_speaker_names: () => new Promise((resolve) => (answerNames = resolve)),
      get_summary_templates: () => ({ selected: "editable", custom: [] }),
      update_summary_note: () => Promise.reject(SUMMARY_CHANGED),
    });
    act(() => view.root.render(<MeetingsView />));
    await settle();
    const $ = (selector: string) => view.container.querySelector(selector);
    await act(async () => ($('[data-meeting-id="m1"]') as HTMLButtonElement).click());
    await settle();
    await act(async () => ($(".meetings-note-edit") as HTMLButtonElement).click());
    await act(async () => {
      const field = $(".meetings-note-editor") as HTMLTextAreaElement;
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(field, "- Ship on Monday.");
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    const stored: SpeakerNamesView = {
      sessionId: "m1",
      revision: 1,
      transcript: lines,
      summaryStale: false,
      notes: [note("- Ship on Tuesday.", freshId)],
      summaryPreview: null,
      citations: [],
    };
    await act(async () => answerNames(stored));
    await settle();
    await act(async () => ($('[data-testid="note-save"]') as HTMLButtonElement).click());
    await settle();

    const saves = native.calls.filter(([command]) => command === "update_summary_note");
    expect(saves).toEqual([
      [
        "update_summary_note",
        {
          request: {
            sessionId: "m1",
            expectedUserId: 7,
            noteId: freshId,
            expectedSummary: "- Ship on Friday.",
            expectedContent: "- Ship on Friday.",
            content: "- Ship on Monday.",
          },
        },
      ],
    ]);
    expect($('[data-testid="note-save-failure"]')?.textContent).toBe(SUMMARY_CHANGED);
    expect(($(".meetings-note-editor") as HTMLTextAreaElement).value).toBe("- Ship on Monday.");
  });
});

describe("a summary note as shown", () => {
  it("stands in the summary's Markdown block, which holds the note's text and not its edit button", async () => {
    installFakeNative("chatbot", {
      list_sessions: () => ({ success: true, data: [{ id: "m1", title: "Review", createdAt: "2026-03-01T10:00:00Z", isMeeting: true }] }),
      get_session_by_id: () => ({ success: true, data: { id: "m1", name: "Review", state: "completed" } }),
      load_session: () => ({
        success: true,
        data: {
          id: "m1",
          name: "Review",
          state: "completed",
          transcript: lines,
          notes: [note("## Decisions\n- Ship on Friday."), note("- Review the lamps.", "n2")],
          contextFiles: [],
          summaryCitations: [],
        },
      }),
      get_server_base_url: () => "https://product.test",
      auth_status: () => ({ authenticated: true, userId: 7 }),
      get_speaker_names: () => new Promise(() => {}),
      get_summary_templates: () => ({ selected: "editable", custom: [] }),
    });
    act(() => view.root.render(<MeetingsView />));
    await settle();
    await act(async () => (view.container.querySelector('[data-meeting-id="m1"]') as HTMLButtonElement).click());
    await settle();
    const blocks = Array.from(view.container.querySelectorAll(".meetings-summary .quorvil-markdown"));
    expect(blocks.map((block) => block.textContent)).toEqual(["DecisionsShip on Friday.", "Review the lamps."]);
    expect(view.container.querySelectorAll(".aui-assistant-message-content")).toHaveLength(0);
    expect(blocks.some((block) => block.querySelector("button") !== null)).toBe(false);
  });
});
