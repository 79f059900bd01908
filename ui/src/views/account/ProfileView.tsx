// The "profile" window: the signed-in account's e-mail and credit, read-only, or the reason
// it could not be read.
import { useEffect, useState } from "react";
import { attempt } from "../../errors/errors";
import { translate } from "../../i18n/catalogs";
import { errorText } from "../../ipc/bridge";
import { authStatus, getServerBaseUrl, hideProfileWindow, type AuthStatus } from "../../ipc/commands";
import { useLanguage } from "../useLanguage";
import { creditText } from "./useAccount";

type Loaded = { status: "loading" } | { status: "loaded"; account: AuthStatus } | { status: "failed"; message: string };

export function ProfileView() {
  const language = useLanguage();
  const [loaded, setLoaded] = useState<Loaded>({ status: "loading" });
  const t = (path: string, values?: Record<string, string>) => translate(language, path, values);

  useEffect(() => {
    (async () => {
      try {
        const account = await authStatus(await getServerBaseUrl());
        if (!account.authenticated) throw new Error(t("profile.signedOut"));
        setLoaded({ status: "loaded", account });
      } catch (error) {
        setLoaded({ status: "failed", message: errorText(error) });
      }
    })();
    // Read once per opening of the window.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return (
    <main className="profile" data-testid="profile-view">
      <header className="settings-header">
        <h1>{t("profile.title")}</h1>
        <button
          type="button"
          className="account-button quiet"
          data-testid="profile-close"
          aria-label={t("common.close")}
          onClick={() => void attempt(hideProfileWindow)}
        >
          ×
        </button>
      </header>
      {loaded.status === "loading" && <p className="muted">{t("common.loading")}</p>}
      {loaded.status === "failed" && (
        <div data-testid="profile-load-error" role="alert">
          <p>{t("profile.loadError")}</p>
          <p className="error-text">{loaded.message}</p>
        </div>
      )}
      {loaded.status === "loaded" && (
        <dl className="profile-fields">
          <dt>{t("profile.email")}</dt>
          <dd data-testid="profile-email">{loaded.account.email ?? ""}</dd>
          <dt>{t("profile.credit")}</dt>
          <dd data-testid="profile-credit">{creditText(loaded.account, language)}</dd>
        </dl>
      )}
    </main>
  );
}
