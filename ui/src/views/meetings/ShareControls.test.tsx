import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ErrorSurface } from "../../errors/ErrorSurface";
import { resetErrors } from "../../errors/errors";
import { installFakeNative, settle, type Answer } from "../../testing/fakeNative";
import { mountEachTest } from "../../testing/mount";
import { SummaryPreview } from "../SummaryPreview";
import { meetingsText } from "./meetingsText";
import { ShareControls } from "./ShareControls";

const view = mountEachTest(resetErrors);
const now = Math.floor(Date.now() / 1000);
const STALE = "The transcript changed. Regenerate the summary before sharing this session.";
const BUSY = "Finish recording, processing, or chatting before sharing a session";

const meetingPackage = (extra: Record<string, unknown> = {}) => ({
  schemaVersion: 1,
  title: "Budget review",
  meetingDate: "2026-03-04",
  transcript: [{ id: "L1", timestamp: 0, endTimestamp: null, speaker: "Ada", text: "I met John" }],
  notes: [{ id: "n1", content: "## Budget\n![chart](file:///c.png) [sheet](file:///s.xlsx)", isEdited: false, createdAt: "", updatedAt: "" }],
  todos: [],
  correctionNotes: [],
  summaryCitations: [],
  ...extra,
});
const SUMMARY = "## Budget\nchart sheet";
const share = (extra: Record<string, unknown> = {}) => ({
  id: "5b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9",
  sourceKey: "m1/n1",
  artifactType: "meeting_summary",
  title: "Budget review",
  content: SUMMARY,
  publicUrl: "https://product.example/share/5b1c/",
  expiresAt: now + 3600,
  ...extra,
});

let clipboard: string | null = null;
beforeEach(() => {
  clipboard = null;
  localStorage.clear();
  Object.defineProperty(navigator, "clipboard", {
    value: { writeText: vi.fn(async (text: string) => void (clipboard = text)) },
    configurable: true,
  });
});
afterEach(() => Reflect.deleteProperty(navigator, "clipboard"));

function mount(answers: Record<string, Answer>) {
  const native = installFakeNative("chatbot", {
    get_server_base_url: () => "https://product.example",
    auth_status: () => ({ authenticated: true, userId: 7, email: "ada@example.com" }),
    prepare_session_share: () => meetingPackage(),
    ...answers,
  });
  act(() =>
    view.root.render(
      <>
        <ShareControls sessionId="m1" summaryNoteId="n1" t={meetingsText("en")} />
        <ErrorSurface language="en" />
      </>,
    ),
  );
  return native;
}

const find = (selector: string) => view.container.querySelector(selector) as HTMLElement | null;
const click = async (selector: string) => {
  await act(async () => find(selector)!.click());
  await settle();
};
const requests = (calls: Array<[string, unknown]>) =>
  calls.filter(([command]) => command === "sharing_request").map(([, args]) => args as Record<string, unknown>);

describe("ShareControls: a public link", () => {
  it.each([
    {
      what: "none yet: created for 30 days with a key",
      listed: [],
      expected: (body: Record<string, unknown>) => ({
        operation: "createShare",
        body: { ...body, expiryMode: "30_days", idempotencyKey: expect.any(String) },
      }),
    },
    { what: "a live one with the same content: reused", listed: [share()], expected: () => null },
    {
      what: "an expired one: renewed",
      listed: [share({ expiresAt: now - 5 })],
      expected: () => ({ operation: "updateShare", body: { content: SUMMARY, title: "Budget review", expiryMode: "30_days" } }),
    },
  ])("$what", async ({ listed, expected }) => {
    const native = mount({ sharing_request: (args) => (args.operation === "listShares" ? listed : share()) });
    await click('[data-testid="share-artifact-meeting_summary"]');
    const dialog = find('[role="dialog"][data-share-type="meeting_summary"]')!;
    expect(dialog.dataset.shareState).toBe("link-ready");
    expect(dialog.dataset.shareId).toBe(share().id);
    expect((find('[data-testid="share-link"]') as HTMLInputElement).value).toBe(share().publicUrl);
    const sent = requests(native.calls);
    expect(sent[0]).toEqual({ operation: "listShares", id: null, body: { sourceKey: "m1/n1" }, expectedUserId: 7 });
    const artifact = {
      sourceKey: "m1/n1",
      artifactType: "meeting_summary",
      contentFormat: "markdown",
      schemaVersion: 1,
      title: "Budget review",
      meetingDate: "2026-03-04",
      content: SUMMARY,
    };
    const next = expected(artifact);
    expect(sent.length).toBe(next ? 2 : 1);
    if (next) expect(sent[1]).toMatchObject(next);
    await click('[data-testid="share-copy"]');
    expect(dialog.dataset.shareState).toBe("copied");
    expect(clipboard).toBe(share().publicUrl);
  });

  it("sends the same key again for unchanged content", async () => {
    const native = mount({ sharing_request: (args) => (args.operation === "listShares" ? [] : share()) });
    for (let i = 0; i < 2; i++) {
      await click('[data-testid="share-artifact-meeting_transcript"]');
      await click('[data-slot="dialog-close"]');
    }
    const created = requests(native.calls).filter((r) => r.operation === "createShare");
    expect(created).toHaveLength(2);
    const bodies = created.map((r) => r.body as Record<string, unknown>);
    expect(bodies[0].idempotencyKey).toBe(bodies[1].idempotencyKey);
    expect(bodies[0]).toMatchObject({ sourceKey: "m1/transcript", content: "Ada: I met John", speakerSpans: [{ startUtf16: 0, endUtf16: 4 }] });
  });

  it("shows a link made for other content as outdated and refreshes it", async () => {
    const native = mount({
      sharing_request: (args) => (args.operation === "listShares" ? [share({ content: "old" })] : share()),
    });
    await click('[data-testid="share-artifact-meeting_summary"]');
    expect(find('[data-testid="share-outdated"]')).not.toBeNull();
    await click('[data-testid="share-refresh"]');
    expect(find('[data-testid="share-outdated"]')).toBeNull();
    expect(requests(native.calls).at(-1)).toEqual({
      operation: "updateShare",
      id: share().id,
      body: { content: SUMMARY, title: "Budget review" },
      expectedUserId: 7,
    });
  });

  it.each([
    { what: "a summary made before the transcript changed", answers: { prepare_session_share: () => meetingPackage({ summarySpeakerNamesStale: true }) }, text: STALE },
    { what: "a meeting without notes", answers: { prepare_session_share: () => meetingPackage({ notes: [] }) }, text: "There is nothing to share yet." },
    {
      what: "a busy program",
      answers: {
        prepare_session_share: () => {
          throw BUSY;
        },
      },
      text: BUSY,
    },
  ])("publishes nothing for $what", async ({ answers, text }) => {
    const native = mount({ sharing_request: () => [], ...answers });
    await click('[data-testid="share-artifact-meeting_summary"]');
    expect(find('[role="dialog"][data-share-type]')!.dataset.shareState).toBe("error");
    expect(find('[data-testid="error-dialog"]')!.textContent).toContain(text);
    expect(requests(native.calls)).toEqual([]);
  });
});

describe("ShareControls: Send to…", () => {
  const type = async (text: string) => {
    const input = find('[data-testid="send-meeting-email"]') as HTMLInputElement;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  };

  it("delivers the meeting to the account of the address and offers it next time", async () => {
    const native = mount({
      sharing_request: (args) =>
        args.operation === "resolveRecipient" ? { id: 2, email: "grace@example.com", displayName: "Grace Hopper" } : { id: "d1" },
    });
    await click('[data-testid="share-send-meeting"]');
    await type("Grace@example.com");
    await click('[data-testid="send-meeting-submit"]');
    expect(find('[data-testid="send-meeting-result"]')!.textContent).toBe("Sent to Grace Hopper.");
    const [resolve, deliver] = requests(native.calls);
    expect(resolve).toEqual({ operation: "resolveRecipient", id: null, body: { email: "Grace@example.com" }, expectedUserId: 7 });
    expect(deliver).toMatchObject({
      operation: "createDelivery",
      body: { recipientId: 2, recipientEmail: "grace@example.com", idempotencyKey: expect.any(String) },
    });
    // The notes travel cleaned as a published summary is.
    expect((deliver.body as { package: { notes: Array<{ content: string }> } }).package.notes[0].content).toBe(SUMMARY);
    await click('[data-slot="dialog-close"]');
    await click('[data-testid="share-send-meeting"]');
    await settle();
    expect(find('[data-testid="share-recipient-suggestion"]')!.textContent).toBe("Grace Hopper (grace@example.com)");
  });

  it("waits for the account when sent before it was read", async () => {
    let answerStatus: () => void = () => {};
    const status = new Promise<void>((resolve) => (answerStatus = resolve));
    mount({
      auth_status: async () => {
        await status;
        return { authenticated: true, userId: 7, email: "ada@example.com" };
      },
      sharing_request: (args) => (args.operation === "resolveRecipient" ? { id: 2, displayName: "Grace Hopper" } : { id: "d1" }),
    });
    await click('[data-testid="share-send-meeting"]');
    await type("grace@example.com");
    await click('[data-testid="send-meeting-submit"]');
    expect(find('[data-testid="send-meeting-result"]')).toBeNull();
    answerStatus();
    await settle();
    expect(find('[data-testid="send-meeting-result"]')!.textContent).toBe("Sent to Grace Hopper.");
  });

  it.each([
    { what: "the person's own address", email: "ADA@example.com", answer: () => ({ id: 2 }), text: "This is your own account. Send the meeting to someone else.", asked: 0 },
    { what: "an address that is the person's own account", email: "ada@work.example", answer: () => ({ id: 7 }), text: "This is your own account. Send the meeting to someone else.", asked: 1 },
    {
      what: "an address no account has",
      email: "nobody@example.com",
      answer: () => {
        throw "No other active account matches this email";
      },
      text: "No account uses this e-mail address.",
      asked: 1,
    },
  ])("refuses $what", async ({ email, answer, text, asked }) => {
    const native = mount({ sharing_request: answer });
    await click('[data-testid="share-send-meeting"]');
    await type(email);
    await click('[data-testid="send-meeting-submit"]');
    expect(find('[data-testid="send-meeting-result"]')!.textContent).toBe(text);
    expect(find('[data-testid="error-dialog"]')!.textContent).toContain(text);
    expect(requests(native.calls)).toHaveLength(asked);
    expect(requests(native.calls).some((r) => r.operation === "createDelivery")).toBe(false);
  });
});

describe("SummaryPreview: the draft", () => {
  it("publishes the draft the window shows", async () => {
    const attempt = "5f0c8a52-3b1d-4e8f-9a7c-0d1e2f3a4b5c";
    const native = installFakeNative("chatbot", {
      get_server_base_url: () => "https://product.example",
      auth_status: () => ({ authenticated: true, userId: 7 }),
      prepare_summary_preview_share: () =>
        meetingPackage({
          title: "Draft — Budget review",
          transcript: [],
          notes: [{ id: `preview-${attempt}`, content: "> Draft summary — may change after review.\n\n- Ship", isEdited: false, createdAt: "", updatedAt: "" }],
        }),
      sharing_request: (args) => (args.operation === "listShares" ? [] : share({ id: "0f1e2d3c-4b5a-4697-8887-766554433221" })),
    });
    act(() =>
      view.root.render(
        <SummaryPreview preview={{ sessionId: "m1", attemptId: attempt, state: "generating", content: "- Ship" }} language="en" onShown={() => {}} />,
      ),
    );
    await click('[data-testid="share-draft-summary"]');
    expect(native.calls).toContainEqual(["prepare_summary_preview_share", { sessionId: "m1", expectedUserId: 7, attemptId: attempt }]);
    expect(find('[role="dialog"][data-share-type="meeting_summary"]')!.dataset.shareState).toBe("link-ready");
    expect(requests(native.calls).at(-1)).toMatchObject({
      operation: "createShare",
      body: { sourceKey: `m1/preview-${attempt}`, title: "Draft — Budget review" },
    });
  });
});
