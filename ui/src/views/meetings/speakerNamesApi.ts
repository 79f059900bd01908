// The speaker-naming commands of an opened meeting, with the shape of their answer. Both name
// the account the meeting was opened for; a rename also names the revision of the names it
// edited, so a rename made meanwhile elsewhere is refused instead of overwritten. A refusal is
// the rejected call's text.
import { errorText, invoke } from "../../ipc/bridge";
import { authStatus, getServerBaseUrl } from "../../ipc/commands";
import type { MeetingNote, SummaryCitation, TranscriptLine } from "./meetingRecords";

export interface SpeakerIdentity {
  attemptId: string;
  providerSpeakerId: string;
}

export interface SpeakerLine extends TranscriptLine {
  speakerIdentity?: SpeakerIdentity;
}

// The provisional summary of a meeting, as the native side stores and sends it.
export interface SummaryPreview {
  speakerRevision: number;
  speakerNamesStale: boolean;
  sessionId: string;
  attemptId: string;
  startedAtMs: number;
  recordingStoppedAtMs: number;
  state: string;
  content: string;
}

// What a meeting's speaker names reach: its lines with their shown names, its notes and
// sources, and the revision of the names all of it was made with.
export interface SpeakerNamesView {
  sessionId: string;
  revision: number;
  transcript: SpeakerLine[];
  summaryStale: boolean;
  notes: MeetingNote[] | null;
  summaryPreview: SummaryPreview | null;
  citations: SummaryCitation[];
}

// A new name for one speaker; null marks the speaker as unknown.
export interface SpeakerNameEdit {
  identity: SpeakerIdentity;
  name: string | null;
}

// The refusal of a rename whose names changed since they were read: the names are read again.
export const IDENTITIES_CHANGED = "Speaker identities changed. Reopen the naming control and try again.";

// The account meeting edits are made for: the one signed in now, nobody, or the check's
// failure with its text.
export type MeetingAccount =
  | { status: "signedIn"; user: number }
  | { status: "signedOut" }
  | { status: "unchecked"; error: string };

export async function meetingAccount(): Promise<MeetingAccount> {
  try {
    const status = await authStatus(await getServerBaseUrl());
    return status.authenticated && typeof status.userId === "number"
      ? { status: "signedIn", user: status.userId }
      : { status: "signedOut" };
  } catch (error) {
    return { status: "unchecked", error: errorText(error) };
  }
}

// The account signed in now; null when none is or it cannot be checked (meeting edits need
// one; the account's own view says why it cannot be checked).
export async function signedInUser(): Promise<number | null> {
  const account = await meetingAccount();
  if (account.status === "unchecked") console.warn("account not checked", account.error);
  return account.status === "signedIn" ? account.user : null;
}

export const getSpeakerNames = (sessionId: string, expectedUserId: number) =>
  invoke<SpeakerNamesView>("get_speaker_names", { sessionId, expectedUserId });

export const assignSpeakerNames = (
  sessionId: string,
  expectedUserId: number,
  expectedRevision: number,
  edits: SpeakerNameEdit[],
) => invoke<SpeakerNamesView>("assign_speaker_names", { sessionId, expectedUserId, expectedRevision, edits });

// Records when the chat window first showed an attempt's provisional summary.
export const summaryPreviewDisplayed = (sessionId: string, attemptId: string, displayedAtMs: number) =>
  invoke<null>("summary_preview_displayed", { sessionId, attemptId, displayedAtMs });

// A meeting's summary written again for the speakers' current names, only while the names are
// still at `expectedRevision` and the summary is still `expectedSummary`; `templateId` is
// absent when the meeting keeps its template.
export interface SummaryRegeneration {
  sessionId: string;
  expectedUserId: number;
  expectedRevision: number;
  expectedSummary: string;
  templateId?: string;
}

// The answer: the names view it was made with, the one note and its sources.
export interface RegeneratedSummary {
  snapshot: SpeakerNamesView;
  notes: MeetingNote[];
  citations: SummaryCitation[];
}

export const regenerateSpeakerSummary = ({ templateId, ...request }: SummaryRegeneration) =>
  invoke<RegeneratedSummary>(
    "regenerate_speaker_summary",
    templateId === undefined ? { ...request } : { ...request, templateId },
  );

// A refusal of the regeneration: a text, or the profile lookup unavailable (its own kind).
export const isProfileLookupUnavailable = (error: unknown) =>
  typeof error === "object" && error !== null && (error as { kind?: unknown }).kind === "profileLookupUnavailable";
