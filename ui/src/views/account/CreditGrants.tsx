// Credit without payment in the profile window: the starter credit, while the account has
// one, and a redemption code. The credit shown follows through "auth:credit_changed".
import { useState } from "react";
import { reportFailure } from "../../errors/errors";
import { translate } from "../../i18n/catalogs";
import { errorText } from "../../ipc/bridge";
import { applyRedemption, claimFreeCredit, getServerBaseUrl } from "../../ipc/commands";

export function CreditGrants({ language, starterCredit }: { language: string | null; starterCredit: boolean }) {
  const t = (path: string, values?: Record<string, string>) => translate(language, path, values);
  const [code, setCode] = useState("");
  const [busy, setBusy] = useState(false);
  const [added, setAdded] = useState<number | null>(null);

  const grant = async (work: (base: string) => Promise<{ quotaAdded: number }>) => {
    setBusy(true);
    try {
      const answer = await work(await getServerBaseUrl());
      setAdded(answer.quotaAdded);
      setCode("");
    } catch (error) {
      reportFailure(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="credit-grants" data-testid="credit-grants">
      {starterCredit && (
        <button
          type="button"
          className="account-button"
          data-testid="starter-credit-claim"
          disabled={busy}
          onClick={() => void grant(claimFreeCredit)}
        >
          {t("profile.starterCredit")}
        </button>
      )}
      <form
        className="redeem-form"
        onSubmit={(event) => {
          event.preventDefault();
          void grant((base) => applyRedemption(base, code));
        }}
      >
        <label htmlFor="redeem-code">{t("profile.redeem.title")}</label>
        <input
          id="redeem-code"
          data-testid="redeem-code"
          value={code}
          placeholder={t("profile.redeem.placeholder")}
          onChange={(event) => setCode(event.target.value)}
        />
        <button type="submit" className="account-button" data-testid="redeem-submit" disabled={busy || code === ""}>
          {t("profile.redeem.submit")}
        </button>
      </form>
      {added !== null && (
        <p className="muted" data-testid="credit-added">
          {t("profile.redeem.added", { credits: new Intl.NumberFormat(language ?? undefined).format(added) })}
        </p>
      )}
    </section>
  );
}
