// The greeting of a new installation, shown once in the chat window until the person skips it.
// Its account sentence says what the current state allows: recording for a signed-in account or
// in developer mode, else what recording needs. While nobody is signed in it gives way to the
// sign-in prompt; once the welcome is gone, the prompt stands on its own. An account that needs
// an invitation meets the invitation step first. Whether it is open is the chat window's to know
// (`useWelcome`): the welcome stands where the Start of a recording would.
import { useCallback, useState } from "react";
import { translate } from "../i18n/catalogs";
import { InvitationStep } from "./account/InvitationStep";
import { AccountPrompt, hasAccountPrompt, SignInPanel } from "./account/SignInPanel";
import { useAccount } from "./account/useAccount";
import { useDevMode } from "./account/useDevMode";

const SEEN_KEY = "quorvil.welcome.seen";

function seen(): boolean {
  try {
    return window.localStorage.getItem(SEEN_KEY) === "1";
  } catch {
    return false;
  }
}

export interface WelcomeState {
  open: boolean;
  skip: () => void;
}

// Open until the person skips it, in this installation.
export function useWelcome(): WelcomeState {
  const [open, setOpen] = useState(() => !seen());
  const skip = useCallback(() => {
    try {
      window.localStorage.setItem(SEEN_KEY, "1");
    } catch (error) {
      console.warn("the welcome will show again", String(error));
    }
    setOpen(false);
  }, []);
  return { open, skip };
}

export function Welcome({ language, welcome }: { language: string | null; welcome: WelcomeState }) {
  const { open, skip } = welcome;
  const account = useAccount();
  const devMode = useDevMode() === true;
  const [invitationPassed, setInvitationPassed] = useState(false);
  const status = account.view.phase === "signedIn" ? account.view.status : null;
  if (status?.requiresInvitation && !invitationPassed) {
    return (
      <InvitationStep
        language={language}
        optional={status.inviteOptional === true}
        onContinue={() => setInvitationPassed(true)}
        onRedeemed={() => void account.refresh(true)}
      />
    );
  }
  if (!open) return <SignInPanel account={account} devMode={devMode} language={language} />;
  const t = (path: string) => translate(language, `onboarding.${path}`);
  return (
    <section className="welcome" data-testid="first-time-welcome">
      <h1>{t("title")}</h1>
      <p>{t("record")}</p>
      <p>{t("menu")}</p>
      {hasAccountPrompt(account) ? (
        <AccountPrompt account={account} devMode={devMode} language={language} />
      ) : (
        <p className="welcome-account">
          {t(account.view.phase === "signedIn" ? "accountSignedIn" : devMode ? "accountDeveloper" : "account")}
        </p>
      )}
      <button type="button" data-testid="welcome-skip-tour" onClick={skip}>
        {t("skip")}
      </button>
    </section>
  );
}
