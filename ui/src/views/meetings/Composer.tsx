// The opened meeting's composer: the question goes to the agent with the files waiting in the
// tray, shows at once, and its answer streams in below it; Stop ends the run while it works,
// and every failure is said with its text where the answer would be. Opening the meeting
// warms the agent up for it; a failed warm-up is said too. With no meeting open, the first
// send prepares a meeting for it and hands the message over to that meeting's composer; a
// failed preparation is said and keeps what was typed.
import { useEffect, useRef, useState } from "react";
import { translate } from "../../i18n/catalogs";
import { CHAT_EVENT, readChatEvent } from "../../ipc/agent-events";
import { errorText, invoke, listen } from "../../ipc/bridge";
import { AttachmentTray } from "./AttachmentTray";
import { pendingPayload, withPathCards, type PendingAttachment, type WindowDrop } from "./attachmentTray";
import { setChatRunning } from "./chatActivity";
import { applyChatEvent, applyFileEdited, isRunning, refuseExchange, type LiveExchange } from "./composerModel";
import type { Handover } from "./firstMessage";
import { unwrap, type Envelope, type Session } from "./meetingsApi";
import { noteBlocks } from "./meetingsModel";
import "./conversation.css";

interface SendAnswer {
  runId: string;
  terminalError?: { runId: string; sessionId: string; error: string; advice?: string };
}

let nextMessage = 0;
const clientMessageId = () => `composer-${Date.now()}-${++nextMessage}`;

// A meeting's composer takes the first message handed over to it, when there is one; each
// composer takes the files dropped on the window for it (`sessionId` null: the one with no
// meeting, which hands its first message over, files included).
type ComposerProps = { language: string | null; dropped?: WindowDrop | null } & (
  | { sessionId: string; handover?: Handover }
  | { sessionId: null; handover: Handover }
);

export function Composer(props: ComposerProps) {
  const t = (path: string, values?: Record<string, string>) => translate(props.language, `thread.${path}`, values);
  const { sessionId, handover } = props;
  const [text, setText] = useState("");
  const [items, setItems] = useState<PendingAttachment[]>([]);
  const [exchanges, setExchanges] = useState<LiveExchange[]>([]);
  const [stopError, setStopError] = useState<string | null>(null);
  const [warmupError, setWarmupError] = useState<string | null>(null);
  const [preparing, setPreparing] = useState(false);
  const [prepareError, setPrepareError] = useState<string | null>(null);
  const running = isRunning(exchanges);
  // A drop made before this composer appeared went to an earlier one (the same meeting opened
  // before, or the start composer of before a meeting was opened): its cards are not shown again.
  const dropped = props.dropped;
  const earlier = useRef(dropped);
  useEffect(() => {
    if (dropped && dropped !== earlier.current && dropped.sessionId === sessionId) {
      setItems((current) => withPathCards(current, dropped.paths));
    }
  }, [dropped, sessionId]);
  useEffect(() => {
    setChatRunning(running);
    return () => setChatRunning(false);
  }, [running]);

  // The agent is made ready for this meeting while the user reads it.
  useEffect(() => {
    if (sessionId === null) return;
    let gone = false;
    setWarmupError(null);
    invoke("warmup_opencode", { sessionId }).catch((failure) => {
      if (!gone) setWarmupError(errorText(failure));
    });
    return () => {
      gone = true;
    };
  }, [sessionId]);

  useEffect(() => {
    if (sessionId === null) return;
    const stops: Array<() => void> = [];
    let gone = false;
    const keep = (unlisten: () => void) => (gone ? unlisten() : stops.push(unlisten));
    void listen(CHAT_EVENT, (payload) => {
      const event = readChatEvent(payload);
      if (event) setExchanges((current) => applyChatEvent(current, sessionId, event));
    }).then(keep);
    void listen("run:file_edited", (payload) => setExchanges((current) => applyFileEdited(current, payload))).then(keep);
    return () => {
      gone = true;
      stops.forEach((stop) => stop());
    };
  }, [sessionId]);

  const sendTo = async (meeting: string, message: string, sent: PendingAttachment[]) => {
    const id = clientMessageId();
    const { filePaths, attachments } = pendingPayload(sent);
    setExchanges((current) => [
      ...current,
      { id, question: message, attachments: sent.map((item) => item.name), reply: "", notices: [], state: "running", files: [] },
    ]);
    setText("");
    setItems([]);
    setStopError(null);
    try {
      const answer = await invoke<SendAnswer>("send_message", {
        params: { message, sessionId: meeting, clientMessageId: id, attachments, filePaths },
      });
      if (answer.terminalError) {
        const { error, advice } = answer.terminalError;
        setExchanges((current) => refuseExchange(current, id, error, advice));
      }
    } catch (failure) {
      setExchanges((current) => refuseExchange(current, id, errorText(failure)));
    }
  };

  // The message a composer with no meeting handed over to this meeting goes first, taken once
  // when this meeting's composer appears.
  useEffect(() => {
    if (sessionId === null) return;
    const first = handover?.take(sessionId);
    if (first) void sendTo(sessionId, first.message, first.items);
  }, [sessionId]);

  const prepareAndHandOver = async (handover: Handover) => {
    setPreparing(true);
    setPrepareError(null);
    try {
      const session = unwrap(await invoke<Envelope<Session>>("prepare_session_for_interaction"));
      handover.give(session.id, { message: text, items });
    } catch (failure) {
      setPrepareError(errorText(failure));
      setPreparing(false);
    }
  };

  const send = () => (props.sessionId === null ? prepareAndHandOver(props.handover) : sendTo(props.sessionId, text, items));

  const stopRun = async () => {
    const run = exchanges.find((exchange) => exchange.state === "running");
    try {
      await invoke("abort_chat", { params: { sessionId, runId: run?.runId } });
    } catch (failure) {
      setStopError(errorText(failure));
    }
  };

  const empty = text.trim() === "" && !items.some((item) => item.kind === "inline");
  const closed = running || preparing || empty;
  const title = sessionId === null ? t("composerStartTitle") : t("composerTitle");
  return (
    <section className="meetings-composer" aria-label={title}>
      {sessionId === null ? <h2>{title}</h2> : null}
      {exchanges.length > 0 ? (
        <ol className="meetings-chat-messages">
          {exchanges.map((exchange) => (
            <Exchange key={exchange.id} exchange={exchange} t={t} />
          ))}
        </ol>
      ) : null}
      <AttachmentTray language={props.language} items={items} onChange={setItems} />
      <div className="meetings-composer-row">
        <textarea
          className="aui-composer-input"
          aria-label={t("composerInput")}
          placeholder={sessionId === null ? t("composerStartPlaceholder") : t("composerPlaceholder")}
          value={text}
          onChange={(event) => setText(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && !event.shiftKey && !closed) {
              event.preventDefault();
              void send();
            }
          }}
        />
        {running ? (
          <button type="button" className="aui-composer-cancel" onClick={() => void stopRun()}>
            {t("composerStop")}
          </button>
        ) : null}
        <button type="button" className="aui-composer-send" disabled={closed} onClick={() => void send()}>
          {t("composerSend")}
        </button>
      </div>
      {warmupError ? (
        <p className="error text-destructive" role="alert" data-testid="chat-warmup-error">
          {t("composerWarmupFailed", { error: warmupError })}
        </p>
      ) : null}
      {prepareError ? (
        <p className="error text-destructive" role="alert" data-testid="chat-prepare-error">
          {prepareError}
        </p>
      ) : null}
      {stopError ? (
        <p className="error text-destructive" role="alert">
          {stopError}
        </p>
      ) : null}
    </section>
  );
}

function Exchange({ exchange, t }: { exchange: LiveExchange; t: (path: string, values?: Record<string, string>) => string }) {
  return (
    <>
      <li className="aui-user-message-root meetings-chat-user">
        <div className="meetings-chat-text">{exchange.question}</div>
        {exchange.attachments.length > 0 ? (
          <ul className="meetings-chat-attachments">
            {exchange.attachments.map((name, i) => (
              <li key={i} className="aui-attachment-root">
                {name}
              </li>
            ))}
          </ul>
        ) : null}
      </li>
      <li className="aui-assistant-message-root" data-state={exchange.state}>
        {exchange.notices.map((notice, i) => (
          <p key={i} className="muted meetings-chat-notice" data-notice={notice}>
            {notice === "reconnecting" ? t("composerReconnecting") : t("composerImageNotViewable")}
          </p>
        ))}
        <div className="aui-assistant-message-content">
          {exchange.reply === "" && exchange.state === "running" ? <p className="muted">{t("composerThinking")}</p> : null}
          {exchange.reply !== "" ? (
            <div className="aui-md">
              {noteBlocks(exchange.reply).map((block, i) => (
                <p key={i} className={block.kind === "item" ? "meetings-note-item" : undefined}>
                  {block.text}
                </p>
              ))}
            </div>
          ) : null}
        </div>
        {exchange.files.length > 0 ? (
          <ul className="meetings-chat-attachments">
            {exchange.files.map((name) => (
              <li key={name} className="aui-attachment-root" data-testid="chat-edited-file-card">
                {name}
              </li>
            ))}
          </ul>
        ) : null}
        {exchange.state === "stopped" ? <p className="muted">{t("composerStopped")}</p> : null}
        {exchange.state === "failed" ? (
          <div className="aui-message-error-root" role="alert">
            {exchange.advice ? <p className="error-advice meetings-chat-advice">{exchange.advice}</p> : null}
            <p className={exchange.advice ? "error-text text-destructive exact" : "error-text text-destructive"}>{exchange.error}</p>
          </div>
        ) : null}
      </li>
    </>
  );
}
