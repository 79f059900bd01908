// "Send to…": the whole meeting delivered to another account by its e-mail address, the
// account's recent recipients offered to pick. The person's own address is refused before
// anything is asked of the server.
import { useEffect, useState } from "react";
import { reportFailure } from "../../errors/errors";
import { errorText } from "../../ipc/bridge";
import { authStatus, getServerBaseUrl } from "../../ipc/commands";
import type { MeetingsText } from "./meetingsText";
import { deliveryFailure, sendMeeting } from "./sharePublish";
import { recentRecipients, type Recipient } from "./shareModel";

type State = "idle" | "sending" | "sent" | "error";
type Account = { user: number; email: string | null };

async function signedInAccount(): Promise<Account | null> {
  const status = await authStatus(await getServerBaseUrl());
  if (!status.authenticated || typeof status.userId !== "number") return null;
  return { user: status.userId, email: status.email };
}

export function SendMeeting({ sessionId, t, onClose }: { sessionId: string; t: MeetingsText; onClose: () => void }) {
  const [email, setEmail] = useState("");
  const [state, setState] = useState<State>("idle");
  const [message, setMessage] = useState<string | null>(null);
  const [account, setAccount] = useState<Account | null>(null);
  const [recent, setRecent] = useState<Recipient[]>([]);

  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const found = await signedInAccount();
        if (!live || !found) return;
        setAccount(found);
        setRecent(recentRecipients(found.user));
      } catch (error) {
        reportFailure(errorText(error));
      }
    })();
    return () => {
      live = false;
    };
  }, []);

  const send = async (event: React.FormEvent) => {
    event.preventDefault();
    setState("sending");
    // A send pressed before the account was read waits for it rather than calling the
    // person signed out.
    let sender = account;
    if (!sender) {
      try {
        sender = await signedInAccount();
      } catch (error) {
        const text = errorText(error);
        setMessage(text);
        setState("error");
        reportFailure(text);
        return;
      }
    }
    if (!sender) {
      setState("error");
      setMessage("Sign in to share");
      reportFailure("Sign in to share");
      return;
    }
    try {
      const recipient = await sendMeeting(sessionId, sender.user, sender.email, email, t);
      setMessage(t("sharing.sent", { name: recipient.displayName }));
      setAccount(sender);
      setRecent(recentRecipients(sender.user));
      setState("sent");
    } catch (error) {
      const text = deliveryFailure(errorText(error), t);
      setMessage(text);
      setState("error");
      reportFailure(text);
    }
  };

  return (
    <div className="share-dialog" role="dialog" aria-label={t("sharing.sendTitle")} data-testid="send-meeting-dialog" data-send-state={state}>
      <h2>{t("sharing.sendTitle")}</h2>
      <form onSubmit={(event) => void send(event)}>
        <input
          type="email"
          required
          value={email}
          aria-label={t("sharing.recipient")}
          placeholder={t("sharing.recipient")}
          data-testid="send-meeting-email"
          onChange={(event) => setEmail(event.target.value)}
        />
        <button type="submit" data-testid="send-meeting-submit" disabled={state === "sending" || email.trim() === ""}>
          {t("sharing.send")}
        </button>
      </form>
      {recent.length > 0 ? (
        <ul className="share-recipients" aria-label={t("sharing.recent")}>
          {recent.map((r) => (
            <li key={r.email}>
              <button type="button" data-testid="share-recipient-suggestion" onClick={() => setEmail(r.email)}>
                {r.displayName} ({r.email})
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      <p className="share-audience">{t("sharing.sendWhat")}</p>
      {state === "sending" ? <p className="share-progress">{t("sharing.sending")}</p> : null}
      {message && state !== "sending" ? (
        <p className={state === "error" ? "share-failure" : "share-sent"} data-testid="send-meeting-result">
          {message}
        </p>
      ) : null}
      <button type="button" data-slot="dialog-close" onClick={onClose}>
        {t("sharing.close")}
      </button>
    </div>
  );
}
