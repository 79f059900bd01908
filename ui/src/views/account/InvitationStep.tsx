// The welcome's invitation step, while the signed-in account needs an invitation: an
// invitation code (redeemed as a code), the waitlist form, and "Continue" when the invitation
// is optional. Failures go to the error dialog with their text.
import { useState } from "react";
import { reportFailure } from "../../errors/errors";
import { translate } from "../../i18n/catalogs";
import { errorText } from "../../ipc/bridge";
import { applyRedemption, getServerBaseUrl, submitWaitlist, type WaitlistAnswers } from "../../ipc/commands";

const FIELDS: Array<keyof WaitlistAnswers> = ["name", "job", "role", "useCase"];

export function InvitationStep({
  language,
  optional,
  onContinue,
  onRedeemed,
}: {
  language: string | null;
  optional: boolean;
  onContinue: () => void;
  onRedeemed: () => void;
}) {
  const t = (path: string) => translate(language, `onboarding.invite.${path}`);
  const [code, setCode] = useState("");
  const [answers, setAnswers] = useState<WaitlistAnswers>({ name: "", job: "", role: "", useCase: "" });
  const [busy, setBusy] = useState(false);
  const [listed, setListed] = useState(false);

  const run = async (work: (base: string) => Promise<unknown>, done: () => void) => {
    setBusy(true);
    try {
      await work(await getServerBaseUrl());
      done();
    } catch (error) {
      reportFailure(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="welcome invitation" data-testid="invite-step">
      <h1>{t("title")}</h1>
      <p>{t("explain")}</p>
      <form
        className="redeem-form"
        onSubmit={(event) => {
          event.preventDefault();
          void run((base) => applyRedemption(base, code), onRedeemed);
        }}
      >
        <input data-testid="invite-code" value={code} placeholder={t("code")} onChange={(e) => setCode(e.target.value)} />
        <button type="submit" className="account-button" data-testid="invite-submit" disabled={busy || code === ""}>
          {t("redeem")}
        </button>
      </form>
      {listed ? (
        <p className="muted" data-testid="waitlist-done">
          {t("listed")}
        </p>
      ) : (
        <form
          className="waitlist-form"
          data-testid="waitlist-form"
          onSubmit={(event) => {
            event.preventDefault();
            void run((base) => submitWaitlist(base, answers), () => setListed(true));
          }}
        >
          <h2>{t("waitlist")}</h2>
          {FIELDS.map((field) => (
            <input
              key={field}
              data-testid={`waitlist-${field}`}
              value={answers[field]}
              placeholder={t(field)}
              onChange={(e) => setAnswers({ ...answers, [field]: e.target.value })}
            />
          ))}
          <button type="submit" className="account-button" data-testid="waitlist-submit" disabled={busy || FIELDS.some((field) => answers[field] === "")}>
            {t("join")}
          </button>
        </form>
      )}
      {optional && (
        <button type="button" className="account-button quiet" data-testid="invite-continue" onClick={onContinue}>
          {t("continue")}
        </button>
      )}
    </section>
  );
}
