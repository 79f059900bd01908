import { act } from "react";
import { describe, expect, it } from "vitest";
import { ErrorSurface } from "../../errors/ErrorSurface";
import { resetErrors } from "../../errors/errors";
import { installFakeNative, settle, type Answer } from "../../testing/fakeNative";
import { mountEachTest } from "../../testing/mount";
import { IncomingShares } from "./IncomingShares";
import { meetingsText } from "./meetingsText";
import { setChatRunning } from "./chatActivity";
import { offeredDeliveries } from "./sharingApi";

const view = mountEachTest(resetErrors);
const now = Math.floor(Date.now() / 1000);

const delivery = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  title: `Meeting ${id}`,
  sender: { id: 1, email: "ada@example.com", displayName: "Ada" },
  recipient: { id: 7 },
  expiresAt: now + 3600,
  acceptedAt: null,
  discardedAt: null,
  revokedAt: null,
  ...extra,
});

function mount(answers: Record<string, Answer>, meetingBusy = false) {
  const native = installFakeNative("chatbot", {
    get_server_base_url: () => "https://product.example",
    auth_status: () => ({ authenticated: true, userId: 7 }),
    pending_shared_artifact: () => null,
    dismiss_shared_artifact: () => null,
    ...answers,
  });
  const opened: string[] = [];
  act(() =>
    view.root.render(
      <>
        <IncomingShares t={meetingsText("en")} onImported={(id) => opened.push(id)} meetingBusy={meetingBusy} />
        <ErrorSurface language="en" />
      </>,
    ),
  );
  return { native, opened };
}

const text = (testId: string) => view.container.querySelector(`[data-testid="${testId}"]`)?.textContent ?? null;
const button = (testId: string) => view.container.querySelector(`[data-testid="${testId}"]`) as HTMLButtonElement;
const sharingCalls = (calls: Array<[string, unknown]>) =>
  calls.filter(([command]) => command !== "get_server_base_url" && command !== "auth_status");

describe("offeredDeliveries", () => {
  it("keeps the live deliveries addressed to this person", () => {
    const list = [
      delivery("other", { recipient: { id: 8 } }),
      delivery("revoked", { revokedAt: now }),
      delivery("accepted", { acceptedAt: now }),
      delivery("discarded", { discardedAt: now }),
      delivery("expired", { expiresAt: now }),
      delivery("open"),
      delivery("later"),
    ];
    expect(offeredDeliveries(list, 7, now).map((d) => d.id)).toEqual(["open", "later"]);
    expect(offeredDeliveries({ list }, 7, now)).toEqual([]);
  });
});

describe("IncomingShares", () => {
  it("accepts a delivery by importing it, then opens the meeting and offers the next; Accept waits for a chat answer", async () => {
    const { native, opened } = mount({
      sharing_request: (args) => (args.operation === "pendingDeliveries" ? [delivery("d1"), delivery("d2")] : { id: "d1" }),
      import_session_delivery: () => "m-imported",
    });
    await settle();
    expect(text("incoming-delivery")).toContain("ada@example.com shared “Meeting d1” with you.");
    act(() => setChatRunning(true));
    expect(button("incoming-delivery-accept").disabled).toBe(true);
    act(() => setChatRunning(false));
    await act(async () => button("incoming-delivery-accept").click());
    await settle();
    expect(opened).toEqual(["m-imported"]);
    expect(text("incoming-delivery")).toContain("“Meeting d2”");
    // A focus within five seconds of the last answer asks nothing.
    await act(async () => window.dispatchEvent(new Event("focus")));
    expect(sharingCalls(native.calls)).toEqual([
      ["pending_shared_artifact", {}],
      ["sharing_request", { operation: "pendingDeliveries", id: null, body: null, expectedUserId: 7 }],
      ["import_session_delivery", { deliveryId: "d1", expectedUserId: 7 }],
      ["sharing_request", { operation: "acceptDelivery", id: "d1", body: null, expectedUserId: 7 }],
    ]);
  });

  it("keeps Accept unavailable while the opened meeting is processed or runs its to-dos", async () => {
    mount({ sharing_request: () => [delivery("d1")] }, true);
    await settle();
    expect(button("incoming-delivery-accept").disabled).toBe(true);
    expect(button("incoming-delivery-accept").title).toBe("Finish the recording, the meeting’s processing or the chat answer first");
    expect(button("incoming-delivery-discard").disabled).toBe(false);
  });

  it("shows a refused import in the error dialog and keeps the offer", async () => {
    mount({
      sharing_request: () => [delivery("d1")],
      import_session_delivery: () => {
        throw "Finish your current session before importing";
      },
    });
    await settle();
    await act(async () => button("incoming-delivery-accept").click());
    await settle();
    expect(text("error-dialog")).toContain("Finish your current session before importing");
    expect(text("incoming-delivery")).not.toBeNull();
  });

  it("offers a link only to import or leave it, and fetches nothing before Import", async () => {
    const { native, opened } = mount({
      sharing_request: () => [],
      import_public_artifact: () => {
        throw "This share has expired";
      },
    });
    await settle();
    await native.emit("share:open", "3d5e7f90-1a2b-4c3d-8e9f-0a1b2c3d4e5f");
    expect(text("shared-link-offer")).toContain("opened from a link");
    expect(native.calls.some(([command]) => command === "import_public_artifact")).toBe(false);
    await act(async () => button("shared-link-import").click());
    await settle();
    expect(text("error-dialog")).toContain("This share has expired");
    expect(opened).toEqual([]);
    await act(async () => button("shared-link-dismiss").click());
    await settle();
    expect(text("shared-link-offer")).toBeNull();
    expect(native.calls).toContainEqual(["dismiss_shared_artifact", { shareId: "3d5e7f90-1a2b-4c3d-8e9f-0a1b2c3d4e5f" }]);
  });
});
