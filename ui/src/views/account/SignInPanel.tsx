// The chat window's account line: the signed-out welcome with its sign-in button, the wait
// for the browser, and, when the product server cannot be reached, the reason and Retry.
import { translate } from "../../i18n/catalogs";
import { useAccount } from "./useAccount";

export function SignInPanel({ language }: { language: string | null }) {
  const { view, action, refresh, signIn } = useAccount();
  const t = (path: string) => translate(language, `auth.${path}`);
  if (view.phase === "offline") {
    return (
      <section className="signin-panel" data-testid="auth-offline" role="alert">
        <p>{t("offline")}</p>
        <p className="error-text">{view.message}</p>
        <button type="button" className="account-button" onClick={() => void refresh(true)}>
          {translate(language, "common.retry")}
        </button>
      </section>
    );
  }
  if (view.phase !== "signedOut") return null;
  return (
    <section className="signin-panel" data-testid="signed-out-welcome">
      <h2>{t("signedOutTitle")}</h2>
      <p>{t("signedOutText")}</p>
      <button type="button" className="account-button" data-testid="signin-button" disabled={action !== null} onClick={() => void signIn()}>
        {t("signIn")}
      </button>
      {action === "signingIn" && (
        <p className="muted" role="status" data-testid="signin-waiting">
          {t("waitingForBrowser")}
        </p>
      )}
    </section>
  );
}
