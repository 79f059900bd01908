// Which meeting is paused, followed from "session:state_changed" and "session:discarded".
export interface PausedMeeting {
  sessionId: string;
}

export function followSessionState(current: PausedMeeting | null, payload: unknown): PausedMeeting | null {
  if (!payload || typeof payload !== "object") return current;
  const p = payload as Record<string, unknown>;
  if (typeof p.sessionId !== "string") return current;
  if (p.state === "paused") return { sessionId: p.sessionId };
  if (typeof p.state === "string" && current?.sessionId === p.sessionId) return null;
  return current;
}

export function followDiscard(current: PausedMeeting | null, payload: unknown): PausedMeeting | null {
  if (!payload || typeof payload !== "object") return current;
  const p = payload as Record<string, unknown>;
  return current && p.sessionId === current.sessionId ? null : current;
}
