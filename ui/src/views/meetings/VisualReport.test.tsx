import { act } from "react";
import { describe, expect, it } from "vitest";
import { resetErrors, subscribeErrors, type ShownError } from "../../errors/errors";
import { installFakeNative, settle, type Answer } from "../../testing/fakeNative";
import { mountEachTest } from "../../testing/mount";
import { MeetingsView } from "./MeetingsView";
import { VisualReport } from "./VisualReport";

const view = mountEachTest();
const REPORT = "0b7e0c52-8a4f-4c2f-9b9d-1f7a2d3c4e5f";


const signedIn: Record<string, Answer> = {
  get_server_base_url: () => "https://product.test",
  auth_status: () => ({ authenticated: true, userId: 7 }),
};

const button = () => view.container.querySelector('[data-testid="visual-report-button"]') as HTMLButtonElement;
const progress = () => view.container.querySelector('[data-testid="visual-report-progress"]')?.textContent ?? null;

describe("VisualReport", () => {
  it("makes the report, shows progress, opens it, and puts every refusal in the error dialog", async () => {
    resetErrors();
    let errors: ShownError[] = [];
    subscribeErrors((shown) => (errors = shown));
    let release: (() => void) | null = null;
    let refusal: unknown = null;
    const native = installFakeNative("chatbot", {
      ...signedIn,
      generate_structured_summary: () =>
        new Promise((resolve, reject) => {
          release = () => (refusal === null ? resolve(REPORT) : reject(refusal));
        }),
      open_structured_summary: () => true,
    });
    act(() => view.root.render(<VisualReport sessionId="m1" language={null} />));
    expect(button().textContent).toBe("Visual report");

    await act(async () => button().click());
    await settle();
    expect(progress()).toBe("Making the visual report…");
    expect(button().disabled).toBe(true);
    await act(async () => release!());
    await settle();
    expect(progress()).toBeNull();
    expect(native.calls.filter(([c]) => c.endsWith("structured_summary"))).toEqual([
      ["generate_structured_summary", { sessionId: "m1", expectedUserId: 7 }],
      ["open_structured_summary", { sessionId: "m1", expectedUserId: 7, reportId: REPORT }],
    ]);
    expect(errors).toEqual([]);

    const refusals: Array<[unknown, string]> = [
      ["This meeting needs a saved summary.", "This meeting needs a saved summary."],
      [
        { kind: "profileLookupUnavailable" },
        "The model profile could not be looked up, so the visual report was not made. Try again later.",
      ],
    ];
    for (const [refused, text] of refusals) {
      refusal = refused;
      await act(async () => button().click());
      await settle();
      await act(async () => release!());
      await settle();
      expect(errors.map((e) => e.message)).toEqual([text]);
      resetErrors();
    }
  });

  it("opens the meeting and its share dialog for a report a page handed back, or shows the refusal", async () => {
    const pending: Array<unknown> = [null];
    const native = installFakeNative("chatbot", {
      ...signedIn,
      list_sessions: () => ({ success: true, data: [{ id: "m1", title: "Review", createdAt: "2026-03-01T10:00:00Z", isMeeting: true }] }),
      get_session_by_id: () => ({ success: true, data: { id: "m1", name: "Review", state: "completed" } }),
      load_session: () => ({
        success: true,
        data: { id: "m1", name: "Review", state: "completed", transcript: [], notes: [], contextFiles: [], summaryCitations: [] },
      }),
      get_speaker_names: () => ({ sessionId: "m1", revision: 0, transcript: [], summaryStale: false, notes: [], summaryPreview: null, citations: [] }),
      get_summary_templates: () => ({ selected: "editable", custom: [] }),
      pending_shared_artifact: () => null,
      take_pending_visual_report_share: () => pending.shift() ?? null,
      prepare_visual_report_share: () => {
        throw "The summary changed. Open the current report and try again.";
      },
      sharing_request: () => [],
    });
    act(() => view.root.render(<MeetingsView />));
    await settle();
    expect(view.container.querySelector(".share-dialog")).toBeNull();

    pending.push({ sessionId: "m1", reportId: REPORT });
    await native.emit("share:visual-report", null);
    await settle();
    expect(native.calls).toContainEqual(["load_session", { sessionId: "m1" }]);
    expect(native.calls).toContainEqual([
      "prepare_visual_report_share",
      { sessionId: "m1", expectedUserId: 7, reportId: REPORT },
    ]);
    const dialog = view.container.querySelector(".share-dialog");
    expect(dialog?.getAttribute("data-share-type")).toBe("meeting_visual_report");
    expect(dialog?.querySelector("h2")?.textContent).toBe("Share visual report");
    expect(view.container.querySelector('[data-testid="share-failure"]')?.textContent).toBe(
      "The summary changed. Open the current report and try again.",
    );
  });
});
