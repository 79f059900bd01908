import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ErrorSurface } from "../../errors/ErrorSurface";
import { resetErrors, showError } from "../../errors/errors";
import { mountEachTest } from "../../testing/mount";
import { installFakeNative, settle } from "../../testing/fakeNative";
import type { IssueReportSnapshot } from "./issueReport";
import { ProfileView } from "./ProfileView";

const view = mountEachTest(resetErrors);
afterEach(() => vi.unstubAllGlobals());
const q = (testId: string) => view.container.querySelector<HTMLElement>(`[data-testid="${testId}"]`);

const SNAPSHOT: IssueReportSnapshot = {
  reportId: "0f8fad5b-d9cb-469f-a165-70867728950e",
  expectedReporterId: 7,
  meetingId: "m1",
  meetingTitle: "Weekly sync",
  capturedAt: "2026-12-14T12:00:00Z",
  appVersion: "0.3.5",
  platform: "linux",
  evidence: {
    events: [{ source: "app", event: "opencode_adopt", recordedAtMs: 5, details: {} }],
    limited: true,
  },
};

function type(element: HTMLElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
  act(() => {
    setter.call(element, value);
    element.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("the problem report", () => {
  it("prepares for the error's meeting, shows what will be sent and sends exactly that", async () => {
    let refusal: string | null = "invalid_report";
    const native = installFakeNative("settings", {
      prepare_issue_report: () => SNAPSHOT,
      submit_issue_report: (args) => {
        if (refusal) throw refusal;
        return { reportId: (args.snapshot as IssueReportSnapshot).reportId };
      },
    });
    act(() => view.root.render(<ErrorSurface language="en" />));
    act(() => showError({ code: "ASR_FAILED", message: "The speech service failed", sessionId: "m1" }));
    await act(async () => q("issue-report-open")!.click());
    await settle();
    expect(native.calls[0]).toEqual(["prepare_issue_report", { meetingId: "m1" }]);
    expect(q("issue-report-meeting")?.textContent).toBe("About the meeting “Weekly sync”");
    expect(q("issue-report-evidence")?.textContent).toContain("1 events");
    expect(q("issue-report-evidence")?.textContent).toContain("left out");
    expect((q("issue-report-send") as HTMLButtonElement).disabled).toBe(true);

    type(q("issue-report-description")!, "  It froze \u3000");
    expect(q("issue-report-bytes")?.textContent).toBe("8 of 8000 bytes");
    await act(async () => q("issue-report-include-meeting")!.click());
    const shown = JSON.parse(q("issue-report-payload")!.textContent!);
    expect(shown).toMatchObject({ description: "It froze", errorCode: "ASR_FAILED", meetingId: null, meetingTitle: null });
    expect(shown.evidence.events[0]).toEqual({ details: {}, event: "opencode_adopt", recordedAtMs: 5, source: "app" });
    expect(Object.keys(shown)).toEqual([...Object.keys(shown)].sort());

    // A refusal is a sentence, and the form stays to be sent again.
    await act(async () => q("issue-report-send")!.click());
    await settle();
    expect(q("issue-report-error")?.textContent).toContain("1 to 8,000 bytes");
    refusal = null;
    await act(async () => q("issue-report-send")!.click());
    await settle();
    const sent = native.calls.find(([name]) => name === "submit_issue_report")![1] as Record<string, unknown>;
    expect(sent.snapshot).toEqual(SNAPSHOT);
    expect(sent.form).toEqual({ description: "  It froze \u3000", errorCode: "ASR_FAILED", includeMeeting: false, includeDiagnostics: true });
    expect(q("issue-report-receipt")?.textContent).toContain(SNAPSHOT.reportId);
    expect(q("issue-report-error")).toBeNull();
  });

  it("is offered in the profile window, for no meeting", async () => {
    vi.stubGlobal("ResizeObserver", class { observe() {} disconnect() {} });
    const native = installFakeNative("profile", {
      get_language: () => "en",
      get_server_base_url: () => "http://127.0.0.1:5000",
      auth_status: () => ({ authenticated: true, userId: 7, email: "ada@example.com", enableRecharge: false, enableSubscription: false }),
      prepare_issue_report: () => ({ ...SNAPSHOT, meetingId: null, meetingTitle: null }),
    });
    act(() => view.root.render(<ProfileView />));
    await settle();
    await act(async () => q("issue-report-open")!.click());
    await settle();
    expect(native.calls.find(([name]) => name === "prepare_issue_report")).toEqual(["prepare_issue_report", { meetingId: null }]);
    expect(q("issue-report-meeting")?.textContent).toBe("Not about a meeting");
    expect(q("issue-report-include-meeting")).toBeNull();
    expect(JSON.parse(q("issue-report-payload")!.textContent!)).toMatchObject({ meetingId: null, meetingTitle: null });
    expect(q("issue-report-open")).toBeNull();
  });

  it("shows a failed preparation as its sentence", async () => {
    installFakeNative("settings", {
      prepare_issue_report: () => {
        throw "sign_in_required";
      },
    });
    act(() => view.root.render(<ErrorSurface language="de" />));
    act(() => showError({ code: "X", message: "broken" }));
    await act(async () => q("issue-report-open")!.click());
    await settle();
    expect(q("issue-report-error")?.textContent).toBe("Melden Sie sich an, um einen Problembericht zu senden.");
    expect(q("issue-report-send")).toBeNull();
  });
});
