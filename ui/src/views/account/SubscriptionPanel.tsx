// The account's plan in the profile window: its status, the plans on sale with checkout or
// change, the billing portal, cancel and undo. Addresses open through the shell's opener, and
// the status is read again when the person comes back to the window; failures go to the error
// dialog with their text. The note that a page opened in the browser stays until the plan read
// back differs from the one shown when it opened.
import { useCallback, useEffect, useState } from "react";
import { reportFailure } from "../../errors/errors";
import { translate } from "../../i18n/catalogs";
import { errorText } from "../../ipc/bridge";
import {
  changeSubscription,
  createSubscriptionCheckout,
  createSubscriptionPortal,
  getBillingHost,
  getSubscriptionPlans,
  getSubscriptionStatus,
  openUrl,
  type SubscriptionPlan,
  type SubscriptionStatus,
} from "../../ipc/commands";
import { AnswerFailure } from "./AnswerFailure";
import { changeRequestId, forgetChangeRequests, isBillingAddress, paymentRequiredUrl } from "./subscriptionChange";

type Loaded = { plans: SubscriptionPlan[]; status: SubscriptionStatus | null; statusError: string | null };

// What a checkout, a payment or the billing portal changes of the plan.
function planKey(status: SubscriptionStatus | null): string {
  return status ? JSON.stringify([status.plan, status.plan_id ?? null, status.pending_plan ?? ""]) : "";
}

export function SubscriptionPanel({ language, userId }: { language: string | null; userId: number }) {
  const t = (path: string, values?: Record<string, string>) => translate(language, path, values);
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // The plan as it was when a page opened in the browser, while the note says so.
  const [opened, setOpened] = useState<string | null>(null);

  const load = useCallback(async () => {
    try {
      const [plans, status] = await Promise.all([
        getSubscriptionPlans(),
        getSubscriptionStatus().then(
          (value) => ({ value, error: null }),
          (error: unknown) => ({ value: null, error: errorText(error) }),
        ),
      ]);
      setLoaded({ plans, status: status.value, statusError: status.error });
      setFailed(null);
      if (status.value) setOpened((before) => (before !== null && before !== planKey(status.value) ? null : before));
    } catch (error) {
      setFailed(errorText(error));
    }
  }, []);
  useEffect(() => void load(), [load]);
  useEffect(() => {
    const again = () => void load();
    window.addEventListener("focus", again);
    return () => window.removeEventListener("focus", again);
  }, [load]);

  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    setOpened(null);
    try {
      await work();
    } catch (error) {
      reportFailure(errorText(error));
    } finally {
      setBusy(false);
    }
  };
  const change = (planId: number, action: string) =>
    run(async () => {
      const requestId = changeRequestId(userId, action || String(planId));
      const reply = await changeSubscription(planId, action, requestId, userId);
      const payment = paymentRequiredUrl(reply);
      if (payment !== null) {
        await openOnBillingHost(payment);
        return;
      }
      forgetChangeRequests(userId);
      await load();
    });
  const open = async (url: string) => {
    await openUrl(url);
    setOpened(planKey(loaded?.status ?? null));
  };
  // The portal and a payment a plan change asks for open only on the billing host.
  const openOnBillingHost = async (url: string) => {
    const host = await getBillingHost();
    if (!isBillingAddress(url, host)) throw new Error(t("profile.subscription.notBillingHost", { url, host }));
    await open(url);
  };
  const checkout = (planId: number) => run(async () => open(await createSubscriptionCheckout(planId)));
  const portal = () => run(async () => openOnBillingHost((await createSubscriptionPortal(userId)).url));

  const status = loaded?.status ?? null;
  const subscribed = status !== null && status.plan !== "";
  return (
    <section className="subscription" data-testid="subscription-view">
      <h2>{t("profile.subscription.title")}</h2>
      {failed !== null && (
        <AnswerFailure message={failed} unreadable={t("profile.subscription.unreadable")} testId="subscription-error" role="alert" />
      )}
      {loaded === null && failed === null && <p className="muted">{t("common.loading")}</p>}
      {loaded?.statusError && (
        <AnswerFailure
          message={loaded.statusError}
          unreadable={t("profile.subscription.unreadable")}
          testId="subscription-status-error"
        />
      )}
      {status !== null && (
        <p data-testid="subscription-status">
          {subscribed
            ? t("profile.subscription.current", {
                plan: status.current_plan?.title || status.plan,
                remaining: status.unlimited ? "∞" : `${status.monthly_remaining} / ${status.monthly_total}`,
              })
            : t("profile.subscription.none")}
          {status.pending_plan !== "" && ` ${t("profile.subscription.pending", { plan: status.pending_plan })}`}
        </p>
      )}
      {loaded !== null && (
        <ul className="subscription-plans" data-testid="subscription-plans">
          {loaded.plans.map((plan) => (
            <li key={plan.id} className="recharge-option" data-testid="subscription-plan">
              <span>
                {plan.title} · {plan.price_amount} {plan.currency.toUpperCase()}
              </span>
              {status?.plan_id === plan.id ? (
                <span className="muted">{t("profile.subscription.yours")}</span>
              ) : (
                <button
                  type="button"
                  className="account-button quiet"
                  data-testid="subscription-choose"
                  disabled={busy}
                  onClick={() => void (subscribed && status?.can_change_plan ? change(plan.id, "") : checkout(plan.id))}
                >
                  {subscribed && status?.can_change_plan ? t("profile.subscription.change") : t("profile.subscription.subscribe")}
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
      {subscribed && (
        <div className="account-actions">
          <button type="button" className="account-button quiet" data-testid="subscription-portal" disabled={busy} onClick={() => void portal()}>
            {t("profile.subscription.portal")}
          </button>
          {status.can_cancel_plan && status.pending_plan === "" && (
            <button type="button" className="account-button quiet" data-testid="subscription-cancel" disabled={busy} onClick={() => void change(0, "cancel")}>
              {t("profile.subscription.cancel")}
            </button>
          )}
          {status.pending_plan !== "" && (
            <button type="button" className="account-button quiet" data-testid="subscription-undo" disabled={busy} onClick={() => void change(0, "undo")}>
              {t("profile.subscription.undo")}
            </button>
          )}
        </div>
      )}
      {opened !== null && (
        <p className="muted" data-testid="subscription-opened">
          {t("profile.subscription.opened")}
        </p>
      )}
    </section>
  );
}
