// What the participant reader last read of the call recorded now, from
// "recording:participants" {sessionId, status, count}: "complete" with the number of people,
// or the reason none could be read.
import { useSyncExternalStore } from "react";
import { listen, type Unlisten } from "../ipc/bridge";

export interface ParticipantsReading {
  sessionId: string;
  status: string;
  count: number;
}

export const PARTICIPANTS_EVENT = "recording:participants";

// The payload as a reading, or null when it is not a reading of a meeting.
export function readParticipants(payload: unknown): ParticipantsReading | null {
  if (!payload || typeof payload !== "object") return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.sessionId !== "string" || !p.sessionId || typeof p.status !== "string" || !p.status) return null;
  const count = typeof p.count === "number" && Number.isInteger(p.count) && p.count >= 0 ? p.count : 0;
  return { sessionId: p.sessionId, status: p.status, count };
}

// The latest reading of each meeting since the window opened: a reading arrives only when it
// changes, so a bar shown after it still needs it.
let readings: ReadonlyMap<string, ParticipantsReading> = new Map();
const listeners = new Set<() => void>();

export function receiveParticipants(payload: unknown) {
  const reading = readParticipants(payload);
  if (!reading) return;
  const next = new Map(readings);
  next.set(reading.sessionId, reading);
  readings = next;
  listeners.forEach((listener) => listener());
}

// The window follows the readings from its start (the app listens once).
export const followParticipants = (): Promise<Unlisten> => listen(PARTICIPANTS_EVENT, receiveParticipants);

export function resetParticipants() {
  readings = new Map();
}

function subscribeParticipants(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function useParticipantsReading(sessionId: string): ParticipantsReading | null {
  return useSyncExternalStore(subscribeParticipants, () => readings.get(sessionId) ?? null);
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
