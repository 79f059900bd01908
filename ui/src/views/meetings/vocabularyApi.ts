// The commands of a meeting's Vocabulary panel, with the shapes of their answers. Every one
// names the account the panel was read for; the changes also name the memory revision it saw,
// so a change made meanwhile elsewhere is refused instead of overwritten. A refusal is the
// rejected call's text, one of the "memory:…" codes.
import { invoke } from "../../ipc/bridge";
import type { MemoryEntry, MemoryKind, MemorySnapshot } from "../../ipc/commands";
import type { CorrectionSpelling } from "./lineCorrection";
import type { MeetingNote, SummaryCitation } from "./meetingsApi";

// One name or term of the meeting: the spelling in force (`term`), the one first heard, the one
// before a change that waits for review, and how often its respelling was applied.
export interface VocabularyRow extends MemoryEntry {
  original: string;
  fromMemory: boolean;
  pending: boolean;
  previous: string;
  occurrences: number;
}

export interface MeetingVocabulary {
  accountId: number;
  sessionId: string;
  entries: VocabularyRow[];
  correctedOccurrences: number;
  undoToken: string | null;
}

export interface AliasSpellingEdit {
  original: string;
  term: string;
}

export type VocabularyChange =
  | { mode: "add"; term: string; kind: MemoryKind; meaning?: string }
  | { mode: "reviewed"; terms: string[] }
  | { mode: "undo"; token: string }
  | {
      mode: "edit";
      original: string;
      expectedTerm: string;
      term: string;
      kind: MemoryKind;
      aliases?: AliasSpellingEdit[];
      meaning?: string;
    }
  | { mode: "remove"; original: string; expectedTerm: string };

// What a committed change rewrote in the meeting, read back.
export interface MeetingVocabularyRefresh {
  accountId: number;
  sessionId: string;
  correctionNotes: CorrectionSpelling[];
  notes: MeetingNote[];
  citations: SummaryCitation[];
  todoDescriptions: Array<{ id: string; description: string }>;
}

// "memorySavedMeetingPending": the memory took the change, the meeting's files did not follow.
export type VocabularyChangeResult =
  | { kind: "applied"; memory: MemorySnapshot; meeting: MeetingVocabularyRefresh }
  | { kind: "memorySavedMeetingPending"; memory: MemorySnapshot };

export interface TermCorrectionRequest {
  sessionId: string;
  original: string;
  canonical: string;
  variants: string[];
}

export interface VariantOccurrences {
  term: string;
  transcriptCount: number;
  summaryCount: number;
}

export interface CorrectionPreview {
  stamp: string;
  variants: VariantOccurrences[];
  suggestedVariants: string[];
}

export const getSessionMemory = (expectedUserId: number, sessionId: string) =>
  invoke<MeetingVocabulary>("get_session_memory", { expectedUserId, sessionId });

export const changeSessionVocabulary = (
  expectedUserId: number,
  expectedMemoryRevision: string,
  sessionId: string,
  change: VocabularyChange,
) =>
  invoke<VocabularyChangeResult>("change_session_vocabulary", {
    expectedUserId,
    expectedMemoryRevision,
    sessionId,
    change,
  });

export const previewMemoryCorrection = (expectedUserId: number, request: TermCorrectionRequest) =>
  invoke<CorrectionPreview>("preview_memory_correction", { expectedUserId, request });

// Applies exactly the previewed request: `stamp` is the preview's, and a meeting file changed
// since the preview makes the command refuse with "memory:stale_correction".
export const applyMemoryCorrection = (
  expectedUserId: number,
  expectedMemoryRevision: string,
  request: TermCorrectionRequest,
  stamp: string,
) => invoke<VocabularyChangeResult>("apply_memory_correction", { expectedUserId, expectedMemoryRevision, request, stamp });

export function isChangeResult(value: unknown): value is VocabularyChangeResult {
  if (typeof value !== "object" || value === null) return false;
  const answer = value as { kind?: unknown; memory?: unknown; meeting?: unknown };
  if (typeof answer.memory !== "object" || answer.memory === null) return false;
  if (answer.kind === "memorySavedMeetingPending") return true;
  if (answer.kind !== "applied" || typeof answer.meeting !== "object" || answer.meeting === null) return false;
  const meeting = answer.meeting as Partial<MeetingVocabularyRefresh>;
  return (
    typeof meeting.sessionId === "string" &&
    Array.isArray(meeting.correctionNotes) &&
    Array.isArray(meeting.notes) &&
    Array.isArray(meeting.citations) &&
    Array.isArray(meeting.todoDescriptions)
  );
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null;

// A view whose rows the panel can show: every row with its spellings as strings.
export function isMeetingVocabulary(value: unknown): value is MeetingVocabulary {
  if (!isObject(value) || !Array.isArray(value.entries) || typeof value.correctedOccurrences !== "number") return false;
  if (value.undoToken !== null && typeof value.undoToken !== "string") return false;
  return value.entries.every(
    (row) =>
      isObject(row) &&
      typeof row.term === "string" &&
      typeof row.original === "string" &&
      typeof row.previous === "string" &&
      typeof row.occurrences === "number",
  );
}

export function isCorrectionPreview(value: unknown): value is CorrectionPreview {
  return (
    isObject(value) &&
    typeof value.stamp === "string" &&
    Array.isArray(value.variants) &&
    value.variants.every((variant) => isObject(variant) && typeof variant.term === "string") &&
    Array.isArray(value.suggestedVariants) &&
    value.suggestedVariants.every((spelling) => typeof spelling === "string")
  );
}
