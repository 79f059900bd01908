// The greeting of a new installation, shown once in the chat window until the person skips it.
import { useState } from "react";
import { translate } from "../i18n/catalogs";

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
  if (!open) return null;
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
      <p className="welcome-account">{t("account")}</p>
      <button type="button" data-testid="welcome-skip-tour" onClick={skip}>
        {t("skip")}
      </button>
    </section>
  );
}
