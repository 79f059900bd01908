// "Re-correct to-dos" of an opened meeting: a model works out the meeting's to-dos and the
// tasks for people again from its corrected transcript, files and notes. The new list and
// summary arrive as "todo:list" and "notes:produced"; a failure's own text goes to the error
// dialog.
import { useState } from "react";
import { reportFailure } from "../../errors/errors";
import { errorText } from "../../ipc/bridge";
import { meetingsText } from "./meetingsText";
import { recorrectTodos } from "./todosApi";

type RecorrectStatus = "idle" | "running" | "done";

export function RecorrectTodos({ sessionId, language = null }: { sessionId: string; language?: string | null }) {
  const t = meetingsText(language);
  const [status, setStatus] = useState<RecorrectStatus>("idle");
  const run = async () => {
    setStatus("running");
    try {
      const envelope = await recorrectTodos(sessionId);
      if (envelope.success) {
        setStatus("done");
        return;
      }
      reportFailure(envelope.error ?? "The command failed");
    } catch (error) {
      reportFailure(errorText(error));
    }
    setStatus("idle");
  };
  return (
    <div className="meetings-recorrect-todos">
      <button
        type="button"
        data-testid="recorrect-todos"
        disabled={status === "running"}
        onClick={() => void run()}>
        {t("recorrectTodos.button")}
      </button>
      {status === "running" ? (
        <span className="muted" role="status" data-testid="recorrect-todos-progress">
          {t("recorrectTodos.running")}
        </span>
      ) : null}
      {status === "done" ? (
        <span role="status" data-testid="recorrect-todos-done">
          {t("recorrectTodos.done")}
        </span>
      ) : null}
    </div>
  );
}
