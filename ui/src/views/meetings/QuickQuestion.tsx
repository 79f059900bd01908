// With no meeting open, one question to the assistant: the answer, or the failure with its
// text, shows below it. Nothing is kept.
import { useState } from "react";
import { translate } from "../../i18n/catalogs";
import { errorText, invoke } from "../../ipc/bridge";
import type { Envelope } from "./meetingsApi";
import { noteBlocks } from "./meetingsModel";
import "./conversation.css";

type Asked =
  | { status: "idle" }
  | { status: "asking"; question: string }
  | { status: "answered"; question: string; answer: string }
  | { status: "failed"; question: string; error: string };

export function QuickQuestion(props: { language: string | null }) {
  const t = (path: string, values?: Record<string, string>) => translate(props.language, `thread.${path}`, values);
  const [text, setText] = useState("");
  const [asked, setAsked] = useState<Asked>({ status: "idle" });
  const empty = text.trim() === "";

  const send = async () => {
    const question = text;
    setAsked({ status: "asking", question });
    setText("");
    try {
      const envelope = await invoke<Envelope<string>>("chat_send_message", {
        message: question,
      });
      if (envelope.success) setAsked({ status: "answered", question, answer: envelope.data ?? "" });
      else setAsked({ status: "failed", question, error: envelope.error ?? "" });
    } catch (failure) {
      setAsked({ status: "failed", question, error: errorText(failure) });
    }
  };

  return (
    <section className="meetings-composer meetings-quick-question" aria-label={t("quickTitle")}>
      <h2>{t("quickTitle")}</h2>
      {asked.status !== "idle" ? (
        <ol className="meetings-chat-messages">
          <li className="aui-user-message-root meetings-chat-user">
            <div className="meetings-chat-text">{asked.question}</div>
          </li>
          <li className="aui-assistant-message-root" data-state={asked.status}>
            <div className="aui-assistant-message-content">
              {asked.status === "asking" ? <p className="muted">{t("composerThinking")}</p> : null}
              {asked.status === "answered"
                ? noteBlocks(asked.answer).map((block, i) => <p key={i}>{block.text}</p>)
                : null}
            </div>
            {asked.status === "failed" ? (
              <div className="aui-message-error-root" role="alert">
                {asked.error}
              </div>
            ) : null}
          </li>
        </ol>
      ) : null}
      <div className="meetings-composer-row">
        <textarea
          className="aui-composer-input"
          aria-label={t("composerInput")}
          placeholder={t("quickPlaceholder")}
          value={text}
          onChange={(event) => setText(event.target.value)}
        />
        <button
          type="button"
          className="aui-composer-send"
          disabled={asked.status === "asking" || empty}
          onClick={() => void send()}>
          {t("composerSend")}
        </button>
      </div>
    </section>
  );
}
