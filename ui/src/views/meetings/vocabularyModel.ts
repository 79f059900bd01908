// What the Vocabulary panel sends, worked out from a row and the person's form, and its texts.
import { translate } from "../../i18n/catalogs";
import type { MemoryKind } from "../../ipc/commands";
import type { TermCorrectionRequest, VocabularyChange, VocabularyRow } from "./vocabularyApi";

export interface TermForm {
  term: string;
  kind: MemoryKind;
  meaning: string;
  // The new spelling of each of the row's aliases, in their order.
  aliases: string[];
}

export function termForm(row: VocabularyRow): TermForm {
  return {
    term: row.term,
    kind: row.kind,
    meaning: row.provenance?.meaning ?? "",
    aliases: (row.provenance?.aliases ?? []).map((alias) => alias.term),
  };
}

// The edit of `row` the form asks for: the row as the panel showed it names the term, the
// meaning and the alias spellings go only where they changed. Null when nothing changed.
export function termEdit(row: VocabularyRow, form: TermForm): VocabularyChange | null {
  const term = form.term.trim();
  const change: Extract<VocabularyChange, { mode: "edit" }> = {
    mode: "edit",
    original: row.original,
    expectedTerm: row.term,
    term,
    kind: form.kind,
  };
  const meaning = form.meaning.trim();
  if (meaning !== (row.provenance?.meaning ?? "")) change.meaning = meaning;
  const aliases = row.provenance?.aliases ?? [];
  if (aliases.some((alias, index) => (form.aliases[index] ?? alias.term).trim() !== alias.term)) {
    change.aliases = aliases.map((alias, index) => ({
      original: alias.term,
      term: (form.aliases[index] ?? alias.term).trim(),
    }));
  }
  const changed =
    term !== row.term || form.kind !== row.kind || change.meaning !== undefined || change.aliases !== undefined;
  return changed ? change : null;
}

// Only a new term not yet respelt can be marked reviewed; a respelt one stays for review.
export function reviewable(row: VocabularyRow): boolean {
  return row.pending && row.original === row.term && row.previous === row.term;
}

// The spellings of a comma- or line-separated list, trimmed, each once, in their order.
export function spellingList(text: string): string[] {
  const spellings: string[] = [];
  for (const part of text.split(/[,\n]/)) {
    const spelling = part.trim();
    if (spelling !== "" && !spellings.includes(spelling)) spellings.push(spelling);
  }
  return spellings;
}

// The correction of `row` to the settled spelling, redirecting the listed spellings. The
// settled spelling itself is never one to replace: a respelt row's form lists its spelling in
// force with the one first heard, and correcting it again to the same spelling redirects only
// the other.
export function correctionRequest(
  sessionId: string,
  row: VocabularyRow,
  canonical: string,
  variants: string,
): TermCorrectionRequest {
  const settled = canonical.trim();
  const replaced = spellingList(variants).filter((spelling) => spelling !== settled);
  return { sessionId, original: row.term, canonical: settled, variants: replaced };
}

export function sameRequest(a: TermCorrectionRequest, b: TermCorrectionRequest): boolean {
  return (
    a.sessionId === b.sessionId &&
    a.original === b.original &&
    a.canonical === b.canonical &&
    a.variants.length === b.variants.length &&
    a.variants.every((variant, index) => variant === b.variants[index])
  );
}

// The refusals after which the panel no longer shows the meeting or the memory as they are.
const REREAD_CODES = ["memory:stale_correction", "memory:edit_conflict", "memory:account_changed"];

export function needsReread(text: string): boolean {
  return REREAD_CODES.some((code) => text.includes(code));
}

export type VocabularyText = (path: string, values?: Record<string, string>) => string;

// The words the panel shares with the memory's settings section are taken from there.
const SHARED_TEXTS = new Set([
  "termLabel",
  "kindLabel",
  "meaningLabel",
  "meaningOptional",
  "add",
  "edit",
  "remove",
  "keep",
  "save",
  "cancel",
  "dismiss",
]);

export function vocabularyText(language: string | null): VocabularyText {
  return (path, values) => {
    const shared = SHARED_TEXTS.has(path) || path.startsWith("kinds.") || path.startsWith("sources.");
    return translate(language, shared ? `settings.memory.${path}` : `chatbot.meetings.vocabulary.${path}`, values);
  };
}
