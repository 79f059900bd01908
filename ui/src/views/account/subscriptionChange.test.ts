import { describe, expect, it } from "vitest";
import { changeRequestId, forgetChangeRequests, isBillingAddress, paymentRequiredUrl } from "./subscriptionChange";

describe("a plan change's request id", () => {
  it("keeps one id per account and change until the change goes through", () => {
    localStorage.clear();
    const first = changeRequestId(7, "cancel");
    expect(first).toMatch(/^[0-9a-f-]{36}$/);
    expect(changeRequestId(7, "cancel")).toBe(first);
    expect(localStorage.getItem("quorvil:subscription-change:7:cancel")).toBe(first);
    expect(changeRequestId(8, "cancel")).not.toBe(first);
    localStorage.setItem("quorvil:subscription-change:7:undo", "kept_id-1");
    expect(changeRequestId(7, "undo")).toBe("kept_id-1");
    for (const bad of ["short", "has space inside", "x".repeat(81)]) {
      localStorage.setItem("quorvil:subscription-change:7:3", bad);
      expect(changeRequestId(7, "3")).not.toBe(bad);
    }
    forgetChangeRequests(7);
    expect(localStorage.getItem("quorvil:subscription-change:7:cancel")).toBeNull();
    expect(localStorage.getItem("quorvil:subscription-change:8:cancel")).not.toBeNull();
  });

  it("reads a payment the server asks for first", () => {
    expect(paymentRequiredUrl({ kind: "payment_required", url: "https://billing.example/p" })).toBe("https://billing.example/p");
    expect(paymentRequiredUrl({ kind: "changed" })).toBeNull();
    expect(paymentRequiredUrl([1])).toBeNull();
    expect(paymentRequiredUrl(null)).toBeNull();
  });

  it("opens a payment or portal address only on the billing host", () => {
    const cases: [string, string, boolean][] = [
      ["https://billing.stripe.com/p/session/1", "billing.stripe.com", true],
      ["https://BILLING.stripe.com/p", "Billing.Stripe.com", true],
      ["http://billing.stripe.com/p", "billing.stripe.com", false],
      ["https://billing.stripe.com:8443/p", "billing.stripe.com", false],
      ["https://me:secret@billing.stripe.com/p", "billing.stripe.com", false],
      ["https://me@billing.stripe.com/p", "billing.stripe.com", false],
      ["https://billing.stripe.com.evil.test/p", "billing.stripe.com", false],
      ["https://evil.test/billing.stripe.com", "billing.stripe.com", false],
      ["not an address", "billing.stripe.com", false],
    ];
    for (const [address, host, allowed] of cases) expect(isBillingAddress(address, host), address).toBe(allowed);
  });
});
