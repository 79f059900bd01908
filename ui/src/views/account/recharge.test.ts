import { describe, expect, it } from "vitest";
import { FALLBACK_TIERS, offeredMethods, offeredTiers, providerOf, tierCredits } from "./recharge";

describe("the recharge view's offer", () => {
  it("offers the methods whose switch is on, any other type by the online switch", () => {
    const info = {
      pay_methods: [{ type: "stripe" }, { type: "creem" }, { type: "waffo" }, { type: "waffo_pancake" }, { type: "alipay" }],
      enable_stripe_topup: true,
      enable_creem_topup: false,
      enable_waffo_topup: "yes",
      enable_waffo_pancake_topup: true,
      enable_online_topup: true,
    };
    expect(offeredMethods(info).map((m) => m.type)).toEqual(["stripe", "waffo_pancake", "alipay"]);
    expect(offeredMethods({ ...info, enable_online_topup: false }).map((m) => m.type)).toEqual(["stripe", "waffo_pancake"]);
    expect(offeredMethods(null)).toEqual([]);
    expect(offeredMethods({ pay_methods: "x" as never })).toEqual([]);
  });

  it("falls back to 10, 30 and 100 dollars at 100 credits when the tiers fail or are empty", () => {
    for (const answer of [null, {}, { tiers: [] }, { credits_per_dollar: 7, tiers: [] }]) {
      const offer = offeredTiers(answer);
      expect(offer).toBe(FALLBACK_TIERS);
      expect(offer.tiers.map((tier) => tierCredits(tier, offer.creditsPerDollar))).toEqual([1000, 3150, 11000]);
    }
    const served = offeredTiers({ credits_per_dollar: 120, tiers: [{ usd: 5, bonus_pct: 0 }, { usd: 20, bonus_pct: 10 }] });
    expect(served.tiers.map((tier) => tierCredits(tier, served.creditsPerDollar))).toEqual([600, 2640]);
    expect(tierCredits({ usd: 3, bonus_pct: 33 }, 10)).toBe(40);
  });

  it("pays stripe and creem through their own provider and every other type through epay", () => {
    expect(["stripe", "creem", "alipay", "waffo"].map((type) => providerOf({ type }))).toEqual(["stripe", "creem", "epay", "epay"]);
  });
});
