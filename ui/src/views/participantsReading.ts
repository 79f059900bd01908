// What the participant reader last read of the call recorded now, from
// "recording:participants" {sessionId, status, count}: "complete" with the number of people,
// or the reason none could be read.

export interface ParticipantsReading {
  sessionId: string;
  status: string;
  count: number;
}

// A payload that is not a reading of a meeting leaves the current one.
export function followParticipants(current: ParticipantsReading | null, payload: unknown): ParticipantsReading | null {
  if (!payload || typeof payload !== "object") return current;
  const p = payload as Record<string, unknown>;
  if (typeof p.sessionId !== "string" || !p.sessionId || typeof p.status !== "string" || !p.status) return current;
  const count = typeof p.count === "number" && Number.isInteger(p.count) && p.count >= 0 ? p.count : 0;
  return { sessionId: p.sessionId, status: p.status, count };
}

// The bar's line for the reading: the text's key under "recordingCancellation.participants"
// and its values.
export function participantsLine(reading: ParticipantsReading): { key: string; values: Record<string, string> } {
  switch (reading.status) {
    case "complete":
      return { key: "count", values: { count: String(reading.count) } };
    case "no_candidate":
      return { key: "noCandidate", values: {} };
    case "permission_required":
      return { key: "noAccessibilityBus", values: {} };
    default:
      return { key: "failed", values: { reason: reading.status } };
  }
}
