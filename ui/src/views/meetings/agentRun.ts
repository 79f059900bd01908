// An agent run over several to-dos of a meeting as the to-do panel shows it: which to-dos a run
// can take, and the run's state as "run:status" reports it. A meeting runs one run at a time,
// so the panel follows every run of its meeting, also one the chat's approval started.
import type { TodoItem } from "./todosModel";

// The native side queues these when it is asked to run every to-do that can run: pending or
// failed, not waiting for a file, and working on a file or making a new one.
export function isRunnable(item: TodoItem): boolean {
  if (item.status !== "pending" && item.status !== "failed") return false;
  if (item.attribution === "needs_file") return false;
  return item.createsNewFile === true || (item.targetFiles?.length ?? 0) > 0;
}

// "starting" until the start command answers or the run's first status arrives; "cancelling"
// from a cancel request until the run reports its end.
export type RunPhase = "starting" | "queued" | "running" | "cancelling" | "done" | "error" | "cancelled";

export interface RunView {
  runId: string | null;
  phase: RunPhase;
  // The meeting's completed and failed to-dos, counted when the run ended.
  succeeded?: number;
  failed?: number;
}

const FINAL: readonly RunPhase[] = ["done", "error", "cancelled"];

export function runIsActive(run: RunView | null): boolean {
  return run !== null && !FINAL.includes(run.phase);
}

export interface RunStatus {
  runId: string;
  state: "queued" | "running" | "streaming" | "done" | "error" | "cancelled";
  succeeded?: number;
  failed?: number;
}

const STATES: readonly string[] = ["queued", "running", "streaming", "done", "error", "cancelled"];
const count = (value: unknown) => (typeof value === "number" && Number.isInteger(value) && value >= 0 ? value : undefined);

// The status of a "run:status" payload of the meeting `sessionId`, or null when it is another
// meeting's or no status.
export function runStatusOf(payload: unknown, sessionId: string): RunStatus | null {
  if (!payload || typeof payload !== "object") return null;
  const { runId, sessionId: of, state, succeeded, failed } = payload as Record<string, unknown>;
  if (of !== sessionId || typeof runId !== "string" || typeof state !== "string" || !STATES.includes(state)) return null;
  const status: RunStatus = { runId, state: state as RunStatus["state"] };
  if (count(succeeded) !== undefined) status.succeeded = count(succeeded);
  if (count(failed) !== undefined) status.failed = count(failed);
  return status;
}

// The run after one of its statuses. A cancel asked for stays shown until the run has ended.
export function followRunStatus(run: RunView | null, status: RunStatus): RunView {
  const { runId, state } = status;
  if (state === "done" || state === "error" || state === "cancelled") {
    return { runId, phase: state, succeeded: status.succeeded ?? 0, failed: status.failed ?? 0 };
  }
  if (run?.runId === runId && run.phase === "cancelling") return run;
  return { runId, phase: state === "queued" ? "queued" : "running" };
}

// The run once its start command answered; its statuses may have come first and moved it on.
export function withStartedRun(run: RunView | null, runId: string): RunView | null {
  if (run?.phase !== "starting") return run;
  return { runId, phase: "queued" };
}
