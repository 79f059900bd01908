/*
 * Chooses which scored terms a meeting passes on to the memory. Strong terms are first ordered by
 * alias count, so that the richest entry claims a spelling, then stripped of duplicates and of
 * longer terminology phrases that contain a shorter one. The survivors are put back in score order
 * before the limit on new terms is applied. The result points into the caller's vector, which must
 * outlive it and stay unmodified.
 */
#include "memory/learned_terms.h"

#include <algorithm>
#include <set>

#include "core/code_points.h"
#include "core/unicode_case.h"

namespace quorvil::memory {
namespace {

std::size_t alias_count(const ScoredTerm& term) { return term.provenance ? term.provenance->aliases.size() : 0; }

// More aliases first, then the higher score, else as given.
void sort_by_aliases_then_score(std::vector<const ScoredTerm*>& terms) {
  std::stable_sort(terms.begin(), terms.end(), [](const ScoredTerm* a, const ScoredTerm* b) {
    if (alias_count(*a) != alias_count(*b)) return alias_count(*a) > alias_count(*b);
    return a->score > b->score;
  });
}

// The code point that ends just before byte `at` of UTF-8 `text`.
char32_t point_before(std::string_view text, std::size_t at) {
  // Needs `at` above zero. Continuation bytes are stepped over to reach the lead byte, so a
  // two-byte letter is decoded whole.
  std::size_t start = at - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const std::u32string points = core::utf8_to_code_points(text.substr(start, at - start));
  return points.empty() ? U'\0' : points.front();
}
char32_t point_at(std::string_view text, std::size_t at) {
  std::size_t end = at + 1;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  const std::u32string points = core::utf8_to_code_points(text.substr(at, end - at));
  return points.empty() ? U'\0' : points.front();
}

// Searching "rapid api" for "api" rejects the match at byte 1, which has "r" before it, and
// accepts the one at byte 6. The word must not be empty, since an empty one is found at every
// position.
bool contains_whole_word(std::string_view text, std::string_view word) {
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    const std::size_t end = at + word.size();
    if (at > 0 && is_word_character(point_before(text, at))) continue;
    if (end < text.size() && is_word_character(point_at(text, end))) continue;
    return true;
  }
  return false;
}

}  // namespace

bool is_word_character(char32_t c) {
  if (c == U'_' || c == 0x200C || c == 0x200D) return true;
  if (c == 0x203F || c == 0x2040 || c == 0x2054 || c == 0xFE33 || c == 0xFE34 || c == 0xFE4D || c == 0xFE4E ||
      c == 0xFE4F || c == 0xFF3F)
    return true;
  // A combining mark continues the word: "cafe" followed by U+0301 does not contain "cafe" as a
  // whole word.
  if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x20D0 && c <= 0x20FF)) return true;
  return core::is_unicode_alphanumeric(c);
}

// Expects `terminology` in lower case already; only the term itself is lowered here. With "kafka"
// and "kafka cluster" in the list, the longer phrase is dropped and "kafka" stays. The strict size
// test keeps a term from matching its own spelling.
bool keeps_terminology_term(const std::vector<std::string>& terminology, const ScoredTerm& term) {
  if (term.kind != MemoryEntryKind::Term || term.source != MemorySource::Terminology || term.used_from_memory ||
      alias_count(term) > 0)
    return true;
  const std::string lower = core::to_lower_unicode(term.term);
  for (const auto& spelling : terminology)
    if (!spelling.empty() && spelling.size() < lower.size() && contains_whole_word(lower, spelling)) return false;
  return true;
}

std::vector<const ScoredTerm*> select_learned_terms(const std::vector<ScoredTerm>& terms) {
  std::vector<std::string> terminology;
  std::vector<const ScoredTerm*> candidates;
  for (const auto& term : terms) {
    if (!term.strong()) continue;
    // Collected before the filter below, so a saved term that is not a candidate again still rules
    // out longer phrases around it.
    if (term.source == MemorySource::Terminology && term.kind == MemoryEntryKind::Term && !term.used_from_memory)
      terminology.push_back(core::to_lower_unicode(term.term));
    if (!term.previously_saved || term.original != term.term || term.used_from_memory) candidates.push_back(&term);
  }
  // Decides who wins a shared spelling: "John" with the alias "Jon" is handled before a plain
  // "Jon" of higher score, which is then dropped.
  sort_by_aliases_then_score(candidates);

  std::set<std::string> seen;
  std::vector<const ScoredTerm*> kept;
  for (const ScoredTerm* term : candidates) {
    std::vector<std::string> keys{core::to_lower_unicode(term->term)};
    if (term->provenance)
      for (const auto& alias : term->provenance->aliases) keys.push_back(core::to_lower_unicode(alias.term));
    if (std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return seen.contains(k); })) continue;
    // The keys are claimed even if the terminology test on the next line then drops the term.
    seen.insert(keys.begin(), keys.end());
    if (keeps_terminology_term(terminology, *term)) kept.push_back(term);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const ScoredTerm* a, const ScoredTerm* b) { return a->score > b->score; });

  std::set<std::string> taken;
  std::size_t fresh = 0;
  std::vector<const ScoredTerm*> out;
  for (const ScoredTerm* term : kept) {
    std::string lower = core::to_lower_unicode(term->term);
    if (taken.contains(lower)) continue;
    if (!term->used_from_memory) {
      // Skips rather than stops, because terms used from memory may still follow and do not count
      // towards the limit. Twelve new terms and three used ones give thirteen.
      if (fresh >= kLearnedTermLimit) continue;
      ++fresh;
    }
    taken.insert(std::move(lower));
    out.push_back(term);
  }
  return out;
}

}  // namespace quorvil::memory
