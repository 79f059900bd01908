// The to-do panel's agent run: "Run all" hands every runnable to-do of the meeting to the
// agent, "Run selected" the ones ticked; while the run works the bar shows its state and
// Cancel, and when it has ended the meeting's done and failed counts. A refused start or
// cancel goes to the panel's error line through `fail`. "Approve and execute" is the chat's
// approval: the same run over every runnable to-do, through the approval command.
import { useCallback, useEffect, useState } from "react";
import { errorText, listen } from "../../ipc/bridge";
import { followRunStatus, runIsActive, runStatusOf, withStartedRun, type RunView } from "./agentRun";
import { approveAndExecute, cancelRun, startAgentRun } from "./todosApi";

type Translate = (path: string, values?: Record<string, string>) => string;

export function useAgentRun(sessionId: string, fail: (text: string | null) => void) {
  const [run, setRun] = useState<RunView | null>(null);
  useEffect(() => {
    let gone = false;
    let stop: (() => void) | null = null;
    listen("run:status", (payload) => {
      const status = runStatusOf(payload, sessionId);
      if (status) setRun((current) => followRunStatus(current, status));
    })
      .then((unlisten) => (gone ? unlisten() : (stop = unlisten)))
      .catch((error) => console.warn("run events unavailable", errorText(error)));
    return () => {
      gone = true;
      stop?.();
      setRun(null);
    };
  }, [sessionId]);

  // No ids: the native side picks the meeting's runnable to-dos itself.
  const start = useCallback(
    async (todoIds?: string[]) => {
      fail(null);
      setRun({ runId: null, phase: "starting" });
      try {
        const { runId } = await startAgentRun(sessionId, todoIds);
        setRun((current) => withStartedRun(current, runId));
      } catch (failure) {
        setRun((current) => (current?.phase === "starting" ? null : current));
        fail(errorText(failure));
      }
    },
    [sessionId, fail],
  );

  // The approval's answer names no run id: the run's first status gives it.
  const approve = useCallback(async () => {
    fail(null);
    setRun({ runId: null, phase: "starting" });
    const refused = (text: string) => {
      setRun((current) => (current?.phase === "starting" ? null : current));
      fail(text);
    };
    try {
      const envelope = await approveAndExecute(sessionId);
      if (!envelope.success || envelope.data?.success === false) refused(envelope.error ?? envelope.data?.message ?? "");
    } catch (failure) {
      refused(errorText(failure));
    }
  }, [sessionId, fail]);

  const cancel = useCallback(async () => {
    const runId = run?.runId;
    if (!runId) return;
    fail(null);
    setRun((current) => (current?.runId === runId && runIsActive(current) ? { ...current, phase: "cancelling" } : current));
    try {
      await cancelRun(runId);
    } catch (failure) {
      setRun((current) => (current?.runId === runId && current.phase === "cancelling" ? { runId, phase: "running" } : current));
      fail(errorText(failure));
    }
  }, [run, fail]);

  return { run, active: runIsActive(run), start, approve, cancel };
}

export function TodoRunBar(props: {
  t: Translate;
  run: RunView | null;
  // Whether a run may start now, and the runnable ids ticked.
  canStart: boolean;
  runnable: number;
  picked: string[];
  onStart: (todoIds?: string[]) => void;
  onApprove: () => void;
  onCancel: () => void;
}) {
  const { t, run, canStart, runnable, picked } = props;
  const active = runIsActive(run);
  return (
    <div className="todo-run-bar">
      <button
        type="button"
        className="todo-run-all"
        data-testid="todo-run-all"
        disabled={!canStart || active || runnable === 0}
        onClick={() => props.onStart()}>
        {t("agentRun.all")}
      </button>
      <button
        type="button"
        className="todo-approve-execute"
        data-testid="todo-approve-execute"
        disabled={!canStart || active || runnable === 0}
        onClick={props.onApprove}>
        {t("agentRun.approve")}
      </button>
      {picked.length > 0 ? (
        <button
          type="button"
          className="todo-run-selected"
          data-testid="todo-run-selected"
          disabled={!canStart || active}
          onClick={() => props.onStart(picked)}>
          {t("agentRun.selected", { count: String(picked.length) })}
        </button>
      ) : null}
      {run ? (
        <span className={`todo-run-status ${run.phase}`} role="status" data-testid="todo-run-status">
          {t(`agentRun.${run.phase}`, { succeeded: String(run.succeeded ?? 0), failed: String(run.failed ?? 0) })}
        </span>
      ) : null}
      {active ? (
        <button
          type="button"
          className="todo-run-cancel"
          data-testid="todo-run-cancel"
          disabled={!run?.runId || run.phase === "cancelling"}
          onClick={props.onCancel}>
          {t("cancel")}
        </button>
      ) : null}
    </div>
  );
}
