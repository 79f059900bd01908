/*
 * Turns correction notes into vocabulary candidates, each a corrected term paired with the
 * spelling it replaced. The word changes of the notes are worked out first, in a list parallel to
 * the notes, and serve twice: to build a map from term to original, and to supply entries for
 * notes that carry no vocabulary label. The two results are then joined by the exact term, so a
 * term absent from the map gives no candidate. The word comparison can also be called by itself,
 * and pairs words purely by their position in the two texts.
 */
#include "memory/correction_candidates.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "core/code_points.h"
#include "core/text.h"
#include "core/unicode_case.h"
#include "memory/account_memory.h"
#include "memory/vocabulary_words.h"

namespace quorvil::memory {
namespace {

// Counted in bytes, not characters, and checked before any splitting or edit distance work is
// done.
constexpr std::size_t kTextLimit = 100'000;

using vocabulary::CorrectionNote;
using vocabulary::NoteVocabularyKind;

bool has_digit(std::string_view word) {
  return std::ranges::any_of(core::utf8_to_code_points(word), [](char32_t c) { return is_numeric(c); });
}

// True for an empty word, so the caller checks lengths as well.
bool only_ascii_lower(std::string_view word) {
  return std::ranges::all_of(word, [](char c) { return c >= 'a' && c <= 'z'; });
}

bool starts_with_capital(std::string_view word) {
  auto points = core::utf8_to_code_points(word);
  return !points.empty() && ((points[0] >= U'A' && points[0] <= U'Z') || is_upper_case(points[0]));
}

std::size_t length_of(std::string_view text) { return core::utf8_to_code_points(text).size(); }

// Two capitals in the corrected word are enough at any distance. Otherwise fewer than three edits
// are allowed, case ignored: "Jon" to "John" is one edit and passes by its capital. Wholly
// lower-case pairs must also be long, so "kubernets" to "kubernetes" passes, while "form" to
// "from" fails on length.
bool reads_as_spelling_change(const std::string& a, const std::string& b) {
  if (has_two_capitals(b)) return true;
  const std::size_t distance = edit_distance(core::to_lower_unicode(a), core::to_lower_unicode(b));
  if (starts_with_capital(b)) return distance < 3;
  return length_of(b) >= 8 && length_of(a) > 5 && only_ascii_lower(a) && only_ascii_lower(b) && distance < 3;
}

// Judges the pair at position j. The neighbours are read from the corrected text, so j must be a
// valid index into it.
bool passes(const std::vector<std::string>& corrected, std::size_t j, const std::string& a) {
  const std::string& b = corrected[j];
  if (a == b || has_digit(a) || has_digit(b)) return false;
  if (is_calendar_word(a) || is_calendar_word(b) || is_generic_term(b)) return false;
  // Counted in code points, so 2 to 49 characters pass whatever their byte length.
  const std::size_t length = length_of(b);
  if (length < 2 || length >= 50) return false;
  if (j > 0) {
    const std::string before = core::to_lower_ascii(corrected[j - 1]);
    if (before == "owner" || before == "assignee" || before == "assigned") return false;
  }
  // Applies to the first word alone: "John should call" yields nothing for "John", whatever it
  // replaced.
  if (j == 0 && corrected.size() > 1) {
    const std::string after = core::to_lower_ascii(corrected[1]);
    if (after == "should" || after == "will" || after == "must" || after == "owns") return false;
  }
  return reads_as_spelling_change(a, b);
}

bool is_cjk_ideograph(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x323AF);
}

// Compares the word with the note's whole original text, which may hold several words. "Muller" to
// "Müller" has a non-ASCII letter and one edit, so it matches.
bool single_word_matches(const std::string& original, const std::string& word) {
  const auto points = core::utf8_to_code_points(word);
  const bool non_ascii_letter = std::ranges::any_of(points, [](char32_t c) { return c >= 0x80 && is_alphabetic(c); });
  if (!non_ascii_letter || points.size() < 2 || points.size() > 20) return false;
  // Shorter words have already been refused, so this concerns words of exactly two ideographs. Any
  // two such words are at most two edits apart and would pass the distance test below without
  // being related.
  if (points.size() <= 2 && std::ranges::all_of(points, is_cjk_ideograph)) return false;
  return edit_distance(core::to_lower_unicode(original), core::to_lower_unicode(word)) < 3;
}

MemoryEntry candidate_entry(std::string term, MemoryEntryKind kind) {
  return MemoryEntry{std::move(term), kind, MemorySource::Correction, std::nullopt};
}

using SpellingChanges = std::vector<std::pair<std::string, MemoryEntry>>;

// `changes`: the note's word spelling changes.
std::vector<MemoryEntry> note_candidates(const CorrectionNote& note, const SpellingChanges& changes) {
  if (core::trim_unicode_whitespace(note.original) == core::trim_unicode_whitespace(note.corrected)) return {};
  if (note.vocabulary == NoteVocabularyKind::Ordinary) return {};
  // A label other than ordinary settles the matter: the whole corrected text becomes the one
  // candidate or there is none, and the word changes are not consulted. Names are exempt from the
  // generic term test.
  if (note.vocabulary) {
    auto term = normalize_session_term(note.corrected);
    if (!term) return {};
    const bool name = *note.vocabulary == NoteVocabularyKind::Name;
    if (!name && is_generic_term(*term)) return {};
    return {candidate_entry(std::move(*term), name ? MemoryEntryKind::Name : MemoryEntryKind::Term)};
  }
  const auto words = split_words(note.corrected);
  // A single word that fails here still falls through to the word changes below.
  if (words.size() == 1) {
    const std::string& word = words[0];
    if (!is_generic_term(word) && (single_word_matches(note.original, word) || has_two_capitals(word)))
      return {candidate_entry(word, MemoryEntryKind::Term)};
  }
  std::vector<MemoryEntry> out;
  for (const auto& [original, entry] : changes) {
    out.push_back(entry);
    // The word changes arrive marked as user edits; here they come from a correction note.
    out.back().source = MemorySource::Correction;
  }
  return out;
}

// The original each term is first given by, in note order: a note that corrects the whole text
// to the term, else one of the spelling changes of a note's words (`changes`, one per note).
std::map<std::string, std::string, std::less<>> candidate_originals(const std::vector<CorrectionNote>& notes,
                                                                     const std::vector<SpellingChanges>& changes) {
  std::map<std::string, std::string, std::less<>> out;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    // The first original recorded for a term stays, because try_emplace does not overwrite. Within
    // one note the whole text therefore comes before its word changes.
    if (normalize_session_term(notes[i].original)) out.try_emplace(notes[i].corrected, notes[i].original);
    for (const auto& [original, entry] : changes[i]) out.try_emplace(entry.term, original);
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, MemoryEntry>> word_spelling_changes(std::string_view original,
                                                                       std::string_view corrected) {
  if (original.size() > kTextLimit || corrected.size() > kTextLimit) return {};
  const auto a = split_words(original);
  const auto b = split_words(corrected);
  if (a.size() != b.size()) return {};
  // Counts each differing position, including those that would be refused later. Three changed
  // words give nothing even if one of them is a number.
  std::size_t differing = 0;
  for (std::size_t j = 0; j < a.size(); ++j) differing += a[j] != b[j] ? 1 : 0;
  if (differing > 2) return {};
  std::vector<std::pair<std::string, MemoryEntry>> out;
  std::set<std::string> produced;
  for (std::size_t j = 0; j < a.size(); ++j) {
    // The lower-cased word is recorded only once it has passed, so a refused position does not
    // block a later one with the same word.
    if (!passes(b, j, a[j]) || !produced.insert(core::to_lower_unicode(b[j])).second) continue;
    out.emplace_back(a[j], MemoryEntry{b[j], MemoryEntryKind::Term, MemorySource::UserEdit, std::nullopt});
  }
  return out;
}

std::vector<CorrectionVocabularyCandidate> correction_vocabulary_candidates(const std::vector<CorrectionNote>& notes) {
  std::vector<CorrectionVocabularyCandidate> out;
  std::set<std::string> taken;
  // Each note's word changes, worked out once for both uses.
  std::vector<SpellingChanges> changes;
  changes.reserve(notes.size());
  for (const auto& note : notes) changes.push_back(word_spelling_changes(note.original, note.corrected));
  const auto originals = candidate_originals(notes, changes);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    for (auto& entry : note_candidates(notes[i], changes[i])) {
      // The first note to yield a term wins, and later ones that differ only in case are dropped.
      if (!taken.insert(core::to_lower_unicode(entry.term)).second) continue;
      const auto original = originals.find(entry.term);
      if (original != originals.end()) out.push_back({original->second, std::move(entry)});
    }
  }
  return out;
}

}  // namespace quorvil::memory
