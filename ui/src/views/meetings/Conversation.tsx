// An opened meeting's conversation with the agent: every stored message in order, the user's
// and the replies, with their attachments; replies that report an action as one line each.
// Reply text is the agent's, shown as text through the note renderer, never as HTML. The
// history can be cleared after confirming; the page never writes its own copy of it back.
import { useState } from "react";
import { translate } from "../../i18n/catalogs";
import { errorText } from "../../ipc/bridge";
import { saveChatMessages } from "./chatApi";
import { chatMarker, type ChatMarker, type ChatMessage } from "./chatModel";
import { NoteBlocks } from "./NoteBlocks";
import "./conversation.css";

type ClearStatus = { status: "idle" } | { status: "confirming" } | { status: "clearing" } | { status: "failed"; error: string };

export function Conversation(props: {
  sessionId: string;
  messages: ChatMessage[];
  error?: string;
  language: string | null;
}) {
  const t = (path: string, values?: Record<string, string>) => translate(props.language, `thread.${path}`, values);
  // The list that was cleared: a later load of the meeting shows what it brings.
  const [clearedFrom, setClearedFrom] = useState<ChatMessage[] | null>(null);
  const cleared = clearedFrom === props.messages;
  const [clear, setClear] = useState<ClearStatus>({ status: "idle" });
  const messages = cleared ? [] : props.messages;
  const error = cleared ? undefined : props.error;

  const confirmClear = async () => {
    setClear({ status: "clearing" });
    try {
      const envelope = await saveChatMessages(props.sessionId, []);
      if (!envelope.success) {
        setClear({ status: "failed", error: envelope.error ?? t("clearFailed") });
        return;
      }
      setClearedFrom(props.messages);
      setClear({ status: "idle" });
    } catch (failure) {
      setClear({ status: "failed", error: errorText(failure) });
    }
  };

  // Left out for a meeting that never chatted, so its transcript keeps its place.
  if (!cleared && props.messages.length === 0 && !props.error) return null;
  return (
    <section className="meetings-chat" aria-label={t("title")}>
      <h2>{t("title")}</h2>
      {error ? (
        <p className="error text-destructive" role="alert" data-testid="chat-history-error">
          {t("unreadable", { error })}
        </p>
      ) : null}
      {messages.length === 0 && !error ? <p className="muted">{t("empty")}</p> : null}
      <ol className="meetings-chat-messages">
        {messages.map((message, i) =>
          message.role === "user" ? (
            <UserMessage key={i} message={message} />
          ) : (
            <Reply key={i} message={message} t={t} />
          ),
        )}
      </ol>
      {messages.length > 0 || error ? (
        <button
          type="button"
          className="meetings-chat-clear"
          data-testid="chat-clear-button"
          disabled={clear.status === "clearing" || clear.status === "confirming"}
          onClick={() => setClear({ status: "confirming" })}>
          {t("clear")}
        </button>
      ) : null}
      {clear.status === "confirming" ? (
        <div className="meetings-confirm" role="alertdialog" aria-label={t("clearQuestion")}>
          <p>{t("clearQuestion")}</p>
          <button type="button" data-testid="chat-clear-confirm" onClick={() => void confirmClear()}>
            {t("clearConfirm")}
          </button>
          <button type="button" onClick={() => setClear({ status: "idle" })}>
            {t("keep")}
          </button>
        </div>
      ) : null}
      {clear.status === "failed" ? (
        <p className="error text-destructive" role="alert" data-testid="chat-clear-error">
          {clear.error}
        </p>
      ) : null}
    </section>
  );
}

function Attachments({ message }: { message: ChatMessage }) {
  const attachments = message.attachments ?? [];
  if (attachments.length === 0) return null;
  return (
    <ul className="meetings-chat-attachments">
      {attachments.map((attachment, i) => (
        <li key={i} className="aui-attachment-root" title={attachment.path}>
          {attachment.name}
        </li>
      ))}
    </ul>
  );
}

function UserMessage({ message }: { message: ChatMessage }) {
  return (
    <li className="aui-user-message-root meetings-chat-user">
      <div className="meetings-chat-text">{message.content}</div>
      <Attachments message={message} />
    </li>
  );
}

function markerLine(marker: ChatMarker, t: (path: string, values?: Record<string, string>) => string): string {
  return t(marker.key, { succeeded: String(marker.succeeded ?? 0), failed: String(marker.failed ?? 0) });
}

function Reply({
  message,
  t,
}: {
  message: ChatMessage;
  t: (path: string, values?: Record<string, string>) => string;
}) {
  const marker = chatMarker(message);
  return (
    <li className={marker ? "aui-assistant-message-root meetings-chat-marker" : "aui-assistant-message-root"}>
      <div className="aui-assistant-message-content">
        {marker ? (
          <p data-marker={marker.key}>{markerLine(marker, t)}</p>
        ) : (
          <div className="quorvil-markdown aui-md">
            <NoteBlocks content={message.content} heading="h3" />
          </div>
        )}
      </div>
      <Attachments message={message} />
    </li>
  );
}
