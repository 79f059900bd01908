// What the recharge view offers of the server's top-up answers: the payment methods whose
// switch is on, the tiers (or the standard three when there are none), the credits of a tier
// and the provider a method pays through.
import type { PayMethod, RechargeTier, RechargeTiers, TopupInfo, TopupProvider } from "../../ipc/commands";

const METHOD_SWITCHES: Record<string, string> = {
  stripe: "enable_stripe_topup",
  creem: "enable_creem_topup",
  waffo: "enable_waffo_topup",
  waffo_pancake: "enable_waffo_pancake_topup",
};

export function offeredMethods(info: TopupInfo | null): PayMethod[] {
  if (!info || !Array.isArray(info.pay_methods)) return [];
  return info.pay_methods.filter((method) => {
    if (!method || typeof method.type !== "string") return false;
    return info[METHOD_SWITCHES[method.type] ?? "enable_online_topup"] === true;
  });
}

export const FALLBACK_TIERS: { creditsPerDollar: number; tiers: RechargeTier[] } = {
  creditsPerDollar: 100,
  tiers: [
    { usd: 10, bonus_pct: 0 },
    { usd: 30, bonus_pct: 5 },
    { usd: 100, bonus_pct: 10 },
  ],
};

export function offeredTiers(answer: RechargeTiers | null): { creditsPerDollar: number; tiers: RechargeTier[] } {
  const tiers = (Array.isArray(answer?.tiers) ? answer.tiers : []).filter(
    (tier) => tier && typeof tier.usd === "number" && tier.usd > 0,
  );
  if (!answer || tiers.length === 0) return FALLBACK_TIERS;
  const perDollar = typeof answer.credits_per_dollar === "number" ? answer.credits_per_dollar : FALLBACK_TIERS.creditsPerDollar;
  return { creditsPerDollar: perDollar, tiers: tiers.map((tier) => ({ usd: tier.usd, bonus_pct: tier.bonus_pct ?? 0 })) };
}

export function tierCredits(tier: RechargeTier, creditsPerDollar: number): number {
  return Math.round(tier.usd * creditsPerDollar * (1 + (tier.bonus_pct ?? 0) / 100));
}

export function providerOf(method: PayMethod): TopupProvider {
  return method.type === "stripe" || method.type === "creem" ? method.type : "epay";
}
