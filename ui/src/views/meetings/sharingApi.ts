// The sharing commands as the meetings view uses them: the product server's deliveries
// through `sharing_request`, the two imports that make a meeting of a delivery or a public
// share link, and the share link a link left pending. Mirrors the native records of
// src/sharing_commands (the delivery record is the product server's, passed through).
import { invoke } from "../../ipc/bridge";

export interface DeliveryPerson {
  id: number;
  email?: string;
  displayName?: string;
}

export interface DeliveryRecord {
  id: string;
  title: string;
  sender?: DeliveryPerson;
  recipient?: DeliveryPerson;
  expiresAt?: number | null;
  acceptedAt?: number | null;
  discardedAt?: number | null;
  revokedAt?: number | null;
}

export const sharingRequest = <T = unknown>(
  operation: string,
  expectedUserId: number,
  id: string | null = null,
  body: unknown = null,
) => invoke<T>("sharing_request", { operation, id, body, expectedUserId });

// Each answers the id of the meeting that holds the import.
export const importSessionDelivery = (deliveryId: string, expectedUserId: number) =>
  invoke<string>("import_session_delivery", { deliveryId, expectedUserId });
export const importPublicArtifact = (shareId: string, expectedUserId: number) =>
  invoke<string>("import_public_artifact", { shareId, expectedUserId });

export const pendingSharedArtifact = () => invoke<string | null>("pending_shared_artifact");
export const dismissSharedArtifact = (shareId: string) => invoke<null>("dismiss_shared_artifact", { shareId });

// The deliveries to offer, in the server's order: those addressed to this user that nobody
// revoked, accepted or discarded and that have not expired (`nowSeconds` since the Unix epoch).
export function offeredDeliveries(list: unknown, user: number, nowSeconds: number): DeliveryRecord[] {
  if (!Array.isArray(list)) return [];
  return (list as DeliveryRecord[]).filter(
    (entry) =>
      typeof entry === "object" &&
      entry !== null &&
      typeof entry.id === "string" &&
      entry.recipient?.id === user &&
      !entry.revokedAt &&
      entry.acceptedAt == null &&
      entry.discardedAt == null &&
      typeof entry.expiresAt === "number" &&
      entry.expiresAt > nowSeconds,
  );
}

export function senderName(delivery: DeliveryRecord): string {
  return delivery.sender?.email || delivery.sender?.displayName || "";
}

// The shared meeting package as the native side writes it (src/sharing/shared_package.h).
export interface SpeakerSpan {
  startUtf16: number;
  endUtf16: number;
}

export interface SharedPackage {
  summarySpeakerNamesStale?: boolean;
  schemaVersion: number;
  title: string;
  meetingDate: string;
  transcript: Array<{ id: string; timestamp: number; endTimestamp: number | null; speaker: string | null; text: string }>;
  notes: Array<{ id: string; content: string; isEdited: boolean; createdAt: string; updatedAt: string }>;
  todos: unknown[];
  correctionNotes: unknown[];
  summaryCitations: unknown[];
}

export const prepareSessionShare = (sessionId: string, expectedUserId: number) =>
  invoke<SharedPackage>("prepare_session_share", { sessionId, expectedUserId });
export const prepareSummaryPreviewShare = (sessionId: string, expectedUserId: number, attemptId: string) =>
  invoke<SharedPackage>("prepare_summary_preview_share", { sessionId, expectedUserId, attemptId });
