// The chat window's account prompt: the sign-in button while nobody is signed in, the wait for
// the browser, and, when the product server cannot be reached, the reason and Retry. Inside
// the welcome it takes the place of the welcome's account sentence; once the welcome is gone
// it stands on its own. In developer mode recording works without an account, and the prompt
// says so above its button.
import { translate } from "../../i18n/catalogs";
import type { useAccount } from "./useAccount";

type Account = ReturnType<typeof useAccount>;

export function hasAccountPrompt(account: Account): boolean {
  return account.view.phase === "signedOut" || account.view.phase === "offline";
}

export function AccountPrompt({ account, devMode, language }: { account: Account; devMode: boolean; language: string | null }) {
  const { view, action, refresh, signIn } = account;
  const t = (path: string) => translate(language, `auth.${path}`);
  if (view.phase === "offline") {
    return (
      <div className="account-prompt" data-testid="auth-offline" role="alert">
        <p>
          {t("offline")} <span className="error-text">{view.message}</span>{" "}
          <button type="button" className="account-button inline" onClick={() => void refresh(true)}>
            {translate(language, "common.retry")}
          </button>
        </p>
      </div>
    );
  }
  if (view.phase !== "signedOut") return null;
  return (
    <div className="account-prompt" data-testid="signed-out-welcome">
      <p>
        {t(devMode ? "signedOutDeveloper" : "signedOutText")}{" "}
        <button
          type="button"
          className="account-button inline"
          data-testid="signin-button"
          disabled={action !== null}
          onClick={() => void signIn()}
        >
          {t("signIn")}
        </button>
        {action === "signingIn" && (
          <span className="muted" role="status" data-testid="signin-waiting">
            {" "}
            {t("waitingForBrowser")}
          </span>
        )}
      </p>
    </div>
  );
}

// The prompt on its own, after the welcome.
export function SignInPanel({ account, devMode, language }: { account: Account; devMode: boolean; language: string | null }) {
  if (!hasAccountPrompt(account)) return null;
  return (
    <section className="signin-panel">
      <h2>{translate(language, "auth.signedOutTitle")}</h2>
      <AccountPrompt account={account} devMode={devMode} language={language} />
    </section>
  );
}
