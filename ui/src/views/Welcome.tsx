// The greeting of a new installation, shown once in the chat window until the person skips it.
// While nobody is signed in, its account sentence gives way to the sign-in prompt; once it is
// gone, the prompt stands on its own.
import { useState } from "react";
import { translate } from "../i18n/catalogs";
import { AccountPrompt, hasAccountPrompt, SignInPanel } from "./account/SignInPanel";
import { useAccount } from "./account/useAccount";

const SEEN_KEY = "quorvil.welcome.seen";

function seen(): boolean {
  try {
    return window.localStorage.getItem(SEEN_KEY) === "1";
  } catch {
    return false;
  }
}

export function Welcome({ language }: { language: string | null }) {
  const [open, setOpen] = useState(() => !seen());
  const account = useAccount();
  if (!open) return <SignInPanel account={account} language={language} />;
  const t = (path: string) => translate(language, `onboarding.${path}`);
  const skip = () => {
    try {
      window.localStorage.setItem(SEEN_KEY, "1");
    } catch (error) {
      console.warn("the welcome will show again", String(error));
    }
    setOpen(false);
  };
  return (
    <section className="welcome" data-testid="first-time-welcome">
      <h1>{t("title")}</h1>
      <p>{t("record")}</p>
      <p>{t("menu")}</p>
      {hasAccountPrompt(account) ? (
        <AccountPrompt account={account} language={language} />
      ) : (
        <p className="welcome-account">{t("account")}</p>
      )}
      <button type="button" data-testid="welcome-skip-tour" onClick={skip}>
        {t("skip")}
      </button>
    </section>
  );
}
