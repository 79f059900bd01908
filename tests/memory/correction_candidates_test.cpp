// The names and terms correction notes yield, and the word tests behind them.
#include "memory/correction_candidates.h"

#include <gtest/gtest.h>

#include "memory/vocabulary_words.h"

namespace quorvil::memory {
namespace {

using vocabulary::CorrectionNote;
using vocabulary::NoteVocabularyKind;

// Leaving the kind unset makes the candidate search judge the words itself; a given kind steers
// it, as the ordinary, generic term and generic name cases show.
CorrectionNote candidate_note(std::string original, std::string corrected,
                              std::optional<NoteVocabularyKind> kind = std::nullopt) {
  return CorrectionNote{std::move(original), std::move(corrected), "r", std::nullopt, kind};
}

TEST(CorrectionCandidatesTest, WhatNotesYield) {
  struct Case {
    const char* name;
    std::vector<CorrectionNote> notes;
    // Compared as a list, so the order of the candidates counts too.
    std::vector<std::pair<std::string, std::string>> yielded;  // original, term
  };
  std::string padding;
  // Each step adds two bytes, 99,986 in all. With the 14 bytes of "meet with John" the corrected
  // text has exactly 100,000 bytes, and the full stop in the last case makes it 100,001. Changing
  // that sentence means changing this count.
  for (int i = 0; i < 49'993; ++i) padding += " a";
  // Only the changed words are yielded, not the sentence around them. The kind can overrule the
  // word tests: "meeting notes" is dropped as a term but kept as a name, and an ordinary note
  // yields nothing even for "John". "John" and "JOHN" are the same term in lower case, so the
  // first note wins.
  const std::vector<Case> cases = {
      {"a name in a sentence", {candidate_note("meet with jon", "meet with John")}, {{"jon", "John"}}},
      {"first word before will", {candidate_note("jon will send it", "John will send it")}, {}},
      {"after owner", {candidate_note("Owner: jon", "Owner: John")}, {}},
      {"calendar word", {candidate_note("on monday", "on Monday")}, {}},
      {"digits", {candidate_note("version 2", "version 3")}, {}},
      {"an acronym", {candidate_note("the acme team", "the ACME team")}, {{"acme", "ACME"}}},
      {"one capital", {candidate_note("kubernetes", "Kubernetes")}, {{"kubernetes", "Kubernetes"}}},
      {"three words changed", {candidate_note("a b c d", "e f g d")}, {}},
      {"only spaces differ", {candidate_note(" John ", "John")}, {}},
      {"ordinary", {candidate_note("jon", "John", NoteVocabularyKind::Ordinary)}, {}},
      {"generic term", {candidate_note("meeting note", "meeting notes", NoteVocabularyKind::Term)}, {}},
      {"generic name", {candidate_note("meeting note", "meeting notes", NoteVocabularyKind::Name)},
       {{"meeting note", "meeting notes"}}},
      {"a non-ASCII word", {candidate_note("Muller", "M\u00fcller")}, {{"Muller", "M\u00fcller"}}},
      {"two CJK ideographs alone", {candidate_note("\u4f1a\u8bae", "\u5f00\u53d1")}, {}},
      {"one per lower-cased term", {candidate_note("jon", "John"), candidate_note("jonn", "JOHN")}, {{"jon", "John"}}},
      {"too long", {candidate_note("x", std::string(100'001, 'a'))}, {}},
      // The same change in a corrected text of 100,000 bytes, and of one byte more.
      {"at the byte limit", {candidate_note("meet with jon" + padding, "meet with John" + padding)}, {{"jon", "John"}}},
      {"past the byte limit", {candidate_note("meet with jon." + padding, "meet with John." + padding)}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> yielded;
    for (const auto& candidate : correction_vocabulary_candidates(c.notes)) {
      EXPECT_EQ(candidate.entry.source, MemorySource::Correction) << c.name;
      // Candidates come without provenance.
      EXPECT_FALSE(candidate.entry.provenance) << c.name;
      yielded.emplace_back(candidate.original, candidate.entry.term);
    }
    EXPECT_EQ(yielded, c.yielded) << c.name;
  }
  // The note's kind carries over to the entry. Indexing with [0] relies on the note yielding a
  // candidate.
  EXPECT_EQ(correction_vocabulary_candidates({candidate_note("x", "Ada Lovelace", NoteVocabularyKind::Name)})[0].entry.kind,
            MemoryEntryKind::Name);
}

TEST(CorrectionCandidatesTest, WordTests) {
  struct Case {
    const char* word;
    bool generic;
  };
  // Capitals decide for words that are also everyday words: "IT" and "US" may be terms, "it" and
  // "us" may not, and "HR-team" differs from "hr-team" in the same way. A capital alone is not
  // enough, as "Monday" shows. A single letter, bare hyphens and two ideographs are generic.
  for (const auto& c : std::vector<Case>{{"IT", false},
                                         {"US", false},
                                         {"it", true},
                                         {"us", true},
                                         {"APIs-based2", false},
                                         {"HR-team", false},
                                         {"hr-team", true},
                                         {"Monday", true},
                                         {"Kubernetes", false},
                                         {"\u4f1a\u8bae", true},
                                         {"--", true},
                                         {"x", true},
                                         {"reports2", true}}) {
    EXPECT_EQ(is_generic_term(c.word), c.generic) << c.word;
  }
  // Apostrophes and hyphens inside a word stay, the comma and exclamation mark go, and the
  // superscript digit belongs to its number.
  EXPECT_EQ(split_words("it's a well-known caf\u00e9, 42\u00b2!"),
            (std::vector<std::string>{"it's", "a", "well-known", "caf\u00e9", "42\u00b2"}));
  EXPECT_TRUE(has_two_capitals("ACME"));
  // Only ASCII capitals count.
  EXPECT_FALSE(has_two_capitals("\u00c4\u00d6"));
  // Twenty-one capitals in a row are refused although "ACME" passes.
  EXPECT_FALSE(has_two_capitals("ABCDEFGHIJKLMNOPQRSTU"));
  // Two letters replaced and one added.
  EXPECT_EQ(edit_distance("kitten", "sitting"), 3u);
  // Counted in characters: the accented letter has two bytes, so a comparison by bytes would give
  // 2.
  EXPECT_EQ(edit_distance("\u00e4b", "ab"), 1u);
  // An empty list for a listed language would switch off its stop words without an error.
  for (auto code : {"en", "zh", "es", "fr", "de", "ko", "ja", "ru", "pt", "it", "id"})
    EXPECT_FALSE(stop_words(code).empty()) << code;
}

}  // namespace
}  // namespace quorvil::memory
