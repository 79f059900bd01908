// The recharge view of the profile window: the payment methods and tiers the product server
// offers; paying opens the provider's checkout page in the browser. Failures go to the error
// dialog with their text.
import { useEffect, useState } from "react";
import { reportFailure } from "../../errors/errors";
import { translate } from "../../i18n/catalogs";
import { errorText } from "../../ipc/bridge";
import { getRechargeTiers, getTopupInfo, requestTopupPayment, type PayMethod, type RechargeTiers } from "../../ipc/commands";
import { offeredMethods, offeredTiers, providerOf, tierCredits } from "./recharge";

type Offer = { methods: PayMethod[]; tiers: ReturnType<typeof offeredTiers> };

async function loadOffer(): Promise<Offer> {
  const [info, tiers] = await Promise.all([
    getTopupInfo(),
    getRechargeTiers().catch((error: unknown): RechargeTiers | null => {
      console.warn("recharge tiers unavailable", errorText(error));
      return null;
    }),
  ]);
  return { methods: offeredMethods(info), tiers: offeredTiers(tiers) };
}

export function RechargePanel({ language }: { language: string | null }) {
  const t = (path: string, values?: Record<string, string>) => translate(language, path, values);
  const [offer, setOffer] = useState<Offer | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const [method, setMethod] = useState(0);
  const [tier, setTier] = useState(0);
  const [paying, setPaying] = useState(false);
  const [opened, setOpened] = useState(false);
  const number = (value: number) => new Intl.NumberFormat(language ?? undefined).format(value);

  useEffect(() => {
    loadOffer()
      .then(setOffer)
      .catch((error) => setFailed(errorText(error)));
  }, []);

  const pay = async () => {
    if (!offer) return;
    const chosenMethod = offer.methods[method];
    const chosenTier = offer.tiers.tiers[tier];
    if (!chosenMethod || !chosenTier) return;
    setPaying(true);
    try {
      await requestTopupPayment(providerOf(chosenMethod), chosenTier.usd, chosenMethod.type);
      setOpened(true);
    } catch (error) {
      reportFailure(errorText(error));
    } finally {
      setPaying(false);
    }
  };

  return (
    <section className="recharge" data-testid="recharge-view" aria-label={t("profile.recharge.title")}>
      <h2>{t("profile.recharge.title")}</h2>
      {failed !== null && (
        <p className="error-text" role="alert" data-testid="recharge-error">
          {failed}
        </p>
      )}
      {offer === null && failed === null && <p className="muted">{t("common.loading")}</p>}
      {offer !== null && (
        <>
          <fieldset className="recharge-tiers" data-testid="recharge-tiers">
            <legend>{t("profile.recharge.amount")}</legend>
            {offer.tiers.tiers.map((item, index) => (
              <label key={`${item.usd}-${index}`} className={index === tier ? "recharge-option chosen" : "recharge-option"}>
                <input type="radio" name="recharge-tier" checked={index === tier} onChange={() => setTier(index)} />
                <span className="recharge-usd">${number(item.usd)}</span>
                <span className="recharge-credits" data-testid="recharge-tier-credits">
                  {t("profile.recharge.credits", { credits: number(tierCredits(item, offer.tiers.creditsPerDollar)) })}
                </span>
                {item.bonus_pct > 0 && <span className="recharge-bonus">+{number(item.bonus_pct)}%</span>}
              </label>
            ))}
          </fieldset>
          {offer.methods.length === 0 ? (
            <p className="muted" data-testid="recharge-no-methods">
              {t("profile.recharge.noMethods")}
            </p>
          ) : (
            <fieldset className="recharge-methods" data-testid="recharge-methods">
              <legend>{t("profile.recharge.method")}</legend>
              {offer.methods.map((item, index) => (
                <label key={item.type} className={index === method ? "recharge-option chosen" : "recharge-option"}>
                  <input type="radio" name="recharge-method" checked={index === method} onChange={() => setMethod(index)} />
                  <span data-testid="recharge-method">{item.name ?? item.type}</span>
                </label>
              ))}
            </fieldset>
          )}
          <button
            type="button"
            className="account-button"
            data-testid="recharge-pay"
            disabled={paying || offer.methods.length === 0}
            onClick={() => void pay()}
          >
            {paying ? t("profile.recharge.paying") : t("profile.recharge.pay")}
          </button>
          {opened && (
            <p className="muted" data-testid="recharge-opened">
              {t("profile.recharge.opened")}
            </p>
          )}
        </>
      )}
    </section>
  );
}
