// The "profile" window: the signed-in account's e-mail and credit (read again when the credit
// changes), the recharge view, the starter credit and a redemption code, or the reason the
// account could not be read. "profile:show-recharge" brings the recharge view into sight.
// The window takes the height of what it shows, so that the credit, the top-up and the plans
// lie open together (the screen's height at most; never less than the declared 280).
import { type RefObject, useCallback, useEffect, useRef, useState } from "react";
import { attempt } from "../../errors/errors";
import { translate } from "../../i18n/catalogs";
import { errorText, listen } from "../../ipc/bridge";
import { authStatus, getServerBaseUrl, hideProfileWindow, resizeProfileWindow, type AuthStatus } from "../../ipc/commands";
import { useLanguage } from "../useLanguage";
import { AnswerFailure } from "./AnswerFailure";
import { CreditGrants } from "./CreditGrants";
import { IssueReportDialog } from "./IssueReportDialog";
import { RechargePanel } from "./RechargePanel";
import { SubscriptionPanel } from "./SubscriptionPanel";
import { creditText } from "./useAccount";

function listenWhileMounted(event: string, handler: () => void): () => void {
  const stop = listen(event, handler);
  stop.catch((error) => console.warn(`${event} unavailable`, errorText(error)));
  return () => void stop.then((unlisten) => unlisten()).catch(() => {});
}

const DECLARED_HEIGHT = 280;

// Asks for the window's height whenever the page's content changes its own, once per height.
function useWindowFitsContent(page: RefObject<HTMLElement | null>, body: RefObject<HTMLElement | null>) {
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => {
    const main = page.current;
    const content = body.current;
    if (!main || !content) return;
    let asked = DECLARED_HEIGHT;
    const fit = () => {
      const style = getComputedStyle(main);
      const padding = (parseFloat(style.paddingTop) || 0) + (parseFloat(style.paddingBottom) || 0);
      const height = Math.max(DECLARED_HEIGHT, Math.ceil(content.getBoundingClientRect().height + padding));
      if (height === asked) return;
      asked = height;
      resizeProfileWindow(height).then(
        () => setFailure(null),
        (error) => setFailure(errorText(error)),
      );
    };
    const observer = new ResizeObserver(fit);
    observer.observe(content);
    return () => observer.disconnect();
  }, [page, body]);
  return failure;
}

type Loaded = { status: "loading" } | { status: "loaded"; account: AuthStatus } | { status: "failed"; message: string };

export function ProfileView() {
  const language = useLanguage();
  const [loaded, setLoaded] = useState<Loaded>({ status: "loading" });
  const [reporting, setReporting] = useState(false);
  const t = (path: string, values?: Record<string, string>) => translate(language, path, values);

  const recharge = useRef<HTMLDivElement>(null);
  const page = useRef<HTMLElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const resizeFailure = useWindowFitsContent(page, body);
  const load = useCallback(async () => {
    try {
      const account = await authStatus(await getServerBaseUrl());
      if (!account.authenticated) throw new Error(translate(language, "profile.signedOut"));
      setLoaded({ status: "loaded", account });
    } catch (error) {
      setLoaded({ status: "failed", message: errorText(error) });
    }
  }, [language]);

  useEffect(() => {
    void load();
    // Read once per opening of the window, and again when the credit changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useEffect(() => listenWhileMounted("auth:credit_changed", () => void load()), [load]);
  // Opened on the recharge view: it comes into sight once the account is shown.
  useEffect(() => {
    if (loaded.status === "loaded" && new URLSearchParams(window.location.search).get("view") === "recharge") {
      recharge.current?.scrollIntoView({ block: "start" });
    }
  }, [loaded.status]);
  useEffect(
    () => listenWhileMounted("profile:show-recharge", () => recharge.current?.scrollIntoView({ block: "start" })),
    [],
  );

  return (
    <main className="profile" data-testid="profile-view" ref={page}>
      <div ref={body}>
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
          <AnswerFailure
            message={loaded.message}
            unreadable={t("profile.creditUnreadable")}
            otherwise={t("profile.loadError")}
            testId="profile-load-error"
            role="alert"
          />
        )}
        {loaded.status === "loaded" && (
          <dl className="profile-fields">
            <dt>{t("profile.email")}</dt>
            <dd data-testid="profile-email">{loaded.account.email ?? ""}</dd>
            <dt>{t("profile.credit")}</dt>
            <dd data-testid="profile-credit">{creditText(loaded.account, language)}</dd>
          </dl>
        )}
        {loaded.status === "loaded" && (
          <>
            <CreditGrants language={language} starterCredit={loaded.account.starterCreditAvailable === true} />
            {loaded.account.enableRecharge !== false && (
              <div ref={recharge}>
                <RechargePanel language={language} />
              </div>
            )}
            {loaded.account.enableSubscription !== false && loaded.account.userId !== null && (
              <SubscriptionPanel language={language} userId={loaded.account.userId} />
            )}
          </>
        )}
        {loaded.status === "loaded" && !reporting && (
          <button type="button" className="account-button" data-testid="issue-report-open" onClick={() => setReporting(true)}>
            {t("reportIssue.openProfile")}
          </button>
        )}
        {reporting && (
          <IssueReportDialog language={language} meetingId={null} errorCode={null} onClose={() => setReporting(false)} />
        )}
        {resizeFailure && (
          <p className="error" role="alert" data-testid="profile-resize-error">
            {resizeFailure}
          </p>
        )}
      </div>
    </main>
  );
}
