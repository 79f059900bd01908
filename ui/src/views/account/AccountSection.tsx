// The settings window's account: avatar, name, e-mail and credit of the signed-in user, with
// "Sign in with another account" and "Sign out"; a sign-in button when nobody is signed in.
import { useEffect, useState } from "react";
import { translate } from "../../i18n/catalogs";
import { errorText } from "../../ipc/bridge";
import { attempt } from "../../errors/errors";
import { getAvatarDataUri, showRechargeWindow } from "../../ipc/commands";
import { creditText, useAccount } from "./useAccount";

export function AccountSection({ language }: { language: string | null }) {
  const { view, action, refresh, signIn, signOut } = useAccount();
  const [avatar, setAvatar] = useState<string | null>(null);
  const t = (path: string, values?: Record<string, string>) => translate(language, `auth.${path}`, values);
  const userId = view.phase === "signedIn" ? view.status.userId : null;

  useEffect(() => {
    setAvatar(null);
    if (userId === null) return;
    getAvatarDataUri()
      .then(setAvatar)
      .catch((error) => console.warn("no avatar", errorText(error)));
  }, [userId]);

  if (view.phase === "noServer") return null;
  return (
    <section className="settings-section account-section" data-testid="account-section">
      <h2>{t("account")}</h2>
      {view.phase === "loading" && <p className="muted">{translate(language, "common.loading")}</p>}
      {view.phase === "offline" && (
        <div className="account-offline" data-testid="auth-offline" role="alert">
          <p>{t("offline")}</p>
          <p className="error-text">{view.message}</p>
          <button type="button" className="account-button" onClick={() => void refresh(true)}>
            {translate(language, "common.retry")}
          </button>
        </div>
      )}
      {view.phase === "signedIn" && (
        <div className="account-card">
          {avatar ? (
            <img className="account-avatar" data-testid="account-avatar" src={avatar} alt="" />
          ) : (
            <span className="account-avatar placeholder" data-testid="account-avatar" aria-hidden="true" />
          )}
          <div>
            <p className="account-name" data-testid="account-name">
              {view.status.displayName ?? view.status.email ?? ""}
            </p>
            <p className="account-email" data-testid="account-email">
              {view.status.email ?? ""}
            </p>
            <p className="account-credit" data-testid="account-credit">
              {t("credit", { credit: creditText(view.status, language) })}
            </p>
          </div>
        </div>
      )}
      {action === "signingIn" && (
        <p className="muted" role="status" data-testid="signin-waiting">
          {t("waitingForBrowser")}
        </p>
      )}
      <div className="account-actions">
        {view.phase === "signedIn" ? (
          <>
            {view.status.enableRecharge !== false && (
              <button type="button" className="account-button" data-testid="account-top-up" onClick={() => void attempt(showRechargeWindow)}>
                {translate(language, "errors.topUp")}
              </button>
            )}
            <button type="button" className="account-button quiet" data-testid="account-switch" disabled={action !== null} onClick={() => void signIn()}>
              {t("signInAnother")}
            </button>
            <button type="button" className="account-button quiet" data-testid="account-signout" disabled={action !== null} onClick={() => void signOut()}>
              {t("signOut")}
            </button>
          </>
        ) : view.phase === "signedOut" ? (
          <button type="button" className="account-button" data-testid="account-signin" disabled={action !== null} onClick={() => void signIn()}>
            {t("signIn")}
          </button>
        ) : null}
      </div>
    </section>
  );
}
