/*
 * Covers two stages of learned vocabulary: loading a meeting's saved selection from its JSON file,
 * and choosing which scored terms are learned. A saved selection is tied to a fingerprint of the
 * transcript, so loading yields the selection, nothing when the fingerprint no longer matches, or
 * an error for a file that is too large or invalid. The choosing tests need no files and work on
 * terms built by scored().
 */
#include "memory/vocabulary_selection.h"

#include <gtest/gtest.h>

#include "memory/learned_terms.h"
#include "support/meeting_fixture.h"

namespace quorvil::memory {
namespace {

// The original is copied before the term is moved from, so both end up with the same spelling.
// Provenance is set only when there are aliases, because that is where they are stored.
ScoredTerm scored(std::string term, int score = 80, std::vector<std::string> aliases = {}) {
  ScoredTerm out;
  out.original = term;
  out.term = std::move(term);
  out.score = score;
  if (!aliases.empty()) {
    out.provenance = MemoryProvenance{MemoryOrigin{MemoryActor::Quorvil,
                                                   MeetingLocation{"m1", MeetingSection::Transcript, std::nullopt},
                                                   std::nullopt, std::nullopt},
                                      std::nullopt, std::nullopt, std::nullopt, {}};
    for (auto& alias : aliases) out.provenance->aliases.push_back({alias, "q"});
  }
  return out;
}

std::vector<std::string> terms_of(const std::vector<const ScoredTerm*>& terms) {
  std::vector<std::string> out;
  for (const auto* term : terms) out.push_back(term->term);
  return out;
}

class VocabularySelectionFileTest : public sessions::MeetingStoreTest {
 protected:
  VocabularySelectionFileTest() {
    make_meeting("m1", storage::SessionState::Completed);
    lines = {line("l1", "We use Kafka", "Ada")};
  }
  std::filesystem::path file() const { return data("m1") / "vocabulary_selection.json"; }
  // Fingerprints the lines with an empty second argument, so it matches what loading computes only
  // while the meeting has no correction notes.
  std::string current_evidence() const { return transcript_evidence_fingerprint(lines, {}); }
  core::Result<std::optional<Selection>> load() const { return load_vocabulary_selection(root(), "m1", lines); }
  std::vector<storage::TranscriptLine> lines;
};

TEST_F(VocabularySelectionFileTest, SizeLimitAndInvalidFiles) {
  EXPECT_EQ(load().value(), std::nullopt);
  Selection selection{current_evidence(), "p", {scored("Kafka")}};
  std::string text = selection_to_text(selection);
  // Trailing blanks pad the JSON to exactly 131072 bytes without changing its meaning. One more
  // blank gives 131073, which is refused for size although the content is still valid.
  write(file(), text + std::string(131'072 - text.size(), ' '));
  ASSERT_TRUE(load()) << load().error().message;
  EXPECT_EQ(load().value(), selection);
  write(file(), text + std::string(131'073 - text.size(), ' '));
  EXPECT_EQ(load().error().message, kSelectionTooLarge);

  const std::string term70 = selection_to_text(Selection{current_evidence(), "p", {scored("Kafka", 70)}});
  // A score of 70 invalidates the whole file, where 80 loaded above. The last text lacks a policy;
  // an unknown extra key, by contrast, is tolerated below.
  for (const std::string& bad : {std::string(), std::string("  \n"), text + " {}", term70,
                                 std::string(R"({"evidence":"e","terms":[]})")}) {
    write(file(), bad);
    EXPECT_EQ(load().error().message, kSelectionInvalid) << bad;
  }
  write(file(), R"({"evidence":")" + current_evidence() + R"(","policy":"p","terms":[],"extra":1})");
  EXPECT_TRUE(load().value());
}

TEST_F(VocabularySelectionFileTest, StaleEvidenceAndMemoryMarks) {
  write(file(), selection_to_text(Selection{current_evidence(), "p", {scored("Kafka"), scored("Redis")}}));
  // The row's term, Redys, matches nothing in the selection, so only its original, REDIS, can mark
  // Redis as used from memory.
  write(data("m1") / "vocabulary.json",
        R"([{"original":"REDIS","term":"Redys","kind":"term","source":"correction","fromMemory":true}])");
  auto loaded = load();
  ASSERT_TRUE(loaded && *loaded) << (loaded ? "" : loaded.error().message);
  EXPECT_FALSE((*loaded)->terms[0].used_from_memory);
  EXPECT_TRUE((*loaded)->terms[1].used_from_memory);  // its original, ignoring case

  // The new note changes the evidence, so the saved fingerprint is stale. That counts as having no
  // selection and not as an error.
  write(data("m1") / "correction_notes.json", R"([{"original":"kafka","corrected":"Kafka","reason":"r"}])");
  EXPECT_EQ(load().value(), std::nullopt);
}

TEST(LearnedTermsTest, SelectionCases) {
  std::vector<ScoredTerm> eleven;
  // T3 alone scores 80 and is the one left out; the ten terms at 95 keep their input order.
  for (int i = 0; i < 11; ++i) eleven.push_back(scored("T" + std::to_string(i), i == 3 ? 80 : 95));
  EXPECT_EQ(terms_of(select_learned_terms(eleven)),
            (std::vector<std::string>{"T0", "T1", "T2", "T4", "T5", "T6", "T7", "T8", "T9", "T10"}));
  eleven.push_back(scored("FromMemory", 80));
  // The count rises to 11 although this term has the same 80 as T3, so being used from memory is
  // what lets it in.
  eleven.back().used_from_memory = true;
  EXPECT_EQ(select_learned_terms(eleven).size(), 11u);

  // At 80, Other gets in with its alias while Kafka without one does not. A rejection outweighs
  // even 95, and for Kept saved the alias does not make up for being previously saved.
  std::vector<ScoredTerm> mixed{scored("Kafka"), scored("KAFKA"), scored("Other", 80, {"kafka"}), scored("Weak", 50),
                                scored("Rejected", 95)};
  mixed[4].rejection = "unsupported_term";
  mixed.push_back(scored("Saved"));
  mixed.back().previously_saved = true;
  mixed.push_back(scored("Kept saved", 80, {"Kept-saved"}));
  mixed.back().previously_saved = true;
  // A previously saved term spelled as its original comes in only through learning's extra terms.
  EXPECT_EQ(terms_of(select_learned_terms(mixed)), (std::vector<std::string>{"Other"}));

  // A longer term is dropped when it contains a listed word as a whole word, in any letter case. A
  // blank or hyphen ends a word, but a letter or underscore does not, so kubernetes_x stays. The
  // exact word, a term with an alias and a speaker's term stay too.
  const std::vector<std::string> k8s{"kubernetes"};
  auto term = scored("Kubernetes cluster");
  EXPECT_FALSE(keeps_terminology_term(k8s, term));
  EXPECT_TRUE(keeps_terminology_term(k8s, scored("Kubernetescluster")));
  EXPECT_FALSE(keeps_terminology_term(k8s, scored("data-kubernetes")));
  EXPECT_TRUE(keeps_terminology_term(k8s, scored("kubernetes_x")));
  EXPECT_TRUE(keeps_terminology_term(k8s, scored("Kubernetes")));
  EXPECT_TRUE(keeps_terminology_term(k8s, scored("Kubernetes cluster", 80, {"k8s"})));
  term.source = MemorySource::Speaker;
  EXPECT_TRUE(keeps_terminology_term(k8s, term));
}

}  // namespace
}  // namespace quorvil::memory
