// The byte form of a word timing (its digest binds the evidence), the compact compatibility
// key, the equality of assignment lists and the merge of automatic names.
#include <gtest/gtest.h>

#include "speaker_evidence/automatic_assignment_merge.h"
#include "storage/batch_attempt_record.h"
#include "storage/speaker_assignment_lists.h"
#include "summary/automatic_names.h"

namespace quorvil::speaker_evidence {
namespace speaker_records_test {

using storage::DecisionKind;
using storage::SpeakerAssignment;

// The comparisons take the whole string, so a reordered key, an added space or a different escape
// fails here even though the JSON would mean the same. A changed byte would change the digest
// taken over it.
TEST(WordTimingJsonTest, TheBytesAreFixed) {
  storage::WordTiming empty;
  empty.available = true;
  EXPECT_EQ(storage::word_timing_json(empty), R"({"kind":"available","unit":"microseconds_on_archived_pcm","words":[]})");
  storage::WordTiming words = empty;
  words.words = {{0, {"a", "s\"0"}, "say \"hi\"\nnow\x01", 5, 10}, {1, {"a", "s1"}, "ünd", 10, 12}};
  EXPECT_EQ(storage::word_timing_json(words),
            R"({"kind":"available","unit":"microseconds_on_archived_pcm","words":[)"
            R"({"ordinal":0,"identity":{"attemptId":"a","providerSpeakerId":"s\"0"},"text":"say \"hi\"\nnow\u0001",)"
            R"("start":5,"end":10},{"ordinal":1,"identity":{"attemptId":"a","providerSpeakerId":"s1"},"text":"ünd",)"
            R"("start":10,"end":12}]})");
  // The available flag keeps its default, false, so the reason is written and the unit and words
  // keys are left out.
  storage::WordTiming unavailable;
  unavailable.reason = "missing_provider_group";
  EXPECT_EQ(storage::word_timing_json(unavailable), R"({"kind":"unavailable","reason":"missing_provider_group"})");
  // A lone 0xff byte is not UTF-8. The writer returns no value for the whole timing instead of
  // replacing the byte, although the first word is still valid.
  words.words[1].text = "\xff";
  EXPECT_FALSE(storage::word_timing_json(words));
}

TEST(CompatibilityKeyTextTest, TheCompactKeyKeepsNullVersionsAndEmptyLists) {
  // Platform, layout and capture source are not set here, so the expected text also fixes what an
  // untouched key writes for them. The two missing versions must appear as null and the empty
  // clock list as [], not be dropped.
  storage::CompatibilityKey key;
  key.build.kind = storage::AppBuild::Kind::MacBundleVersion;
  key.adapter = "linux-atspi";
  key.selector_locale = "en-US";
  key.codec_path = "pcm_f32le";
  std::string out;
  ASSERT_TRUE(storage::write_compatibility_key(key, out));
  EXPECT_EQ(out,
            R"({"platform":"macos","build":{"kind":"mac_bundle_version","short_version":null,"bundle_version":null},)"
            R"("adapter":"linux-atspi","layout":"gallery","selectorLocale":"en-US","captureSource":"microphone",)"
            R"("codecPath":"pcm_f32le","clockPaths":[]})");
  key.clock_paths = {storage::ClockPath::Callback, storage::ClockPath::Unavailable};
  key.build.kind = storage::AppBuild::Kind::WindowsFileVersion;
  key.build.version = {1, 2, 3, 4};
  // Clearing the buffer makes sure that the searches below can match nothing but text from the
  // second call.
  out.clear();
  ASSERT_TRUE(storage::write_compatibility_key(key, out));
  EXPECT_NE(out.find(R"("build":{"kind":"windows_file_version","version":[1,2,3,4]})"), std::string::npos);
  EXPECT_NE(out.find(R"("clockPaths":["callback","unavailable"])"), std::string::npos);
}

// The flag is set by hand, so the tests below start from an entry that counts as verified and can
// clear it in a copy.
SpeakerAssignment automatic_entry() {
  auto provenance = summary::testing::current_automatic_provenance();
  provenance.evidence_verified = true;
  return {summary::testing::kAutomaticIdentity, DecisionKind::Automatic, "Dana Li", provenance};
}

TEST(SpeakerAssignmentListsTest, ListsDifferingOnlyInAVerifiedFlagAreNotEqual) {
  const std::vector<SpeakerAssignment> list = {automatic_entry()};
  auto unverified = list;
  // Identity, kind, name and the rest of the provenance stay the same, so this flag alone has to
  // make the lists unequal.
  unverified[0].provenance->evidence_verified = false;
  EXPECT_TRUE(storage::same_speaker_assignments(list, list));
  EXPECT_FALSE(storage::same_speaker_assignments(list, unverified));
  auto renamed = list;
  // The kind alone changes; the name and the provenance stay as they were.
  renamed[0].kind = DecisionKind::Manual;
  EXPECT_FALSE(storage::same_speaker_assignments(list, renamed));
  EXPECT_FALSE(storage::same_speaker_assignments(list, {}));
  const std::vector<SpeakerAssignment> unknown_a = {{{"a", "s0"}, DecisionKind::Unknown, "", std::nullopt}};
  auto unknown_b = unknown_a;
  // An unknown decision shows no name, so its name field takes no part in the comparison: "" and
  // "ignored" count as equal.
  unknown_b[0].name = "ignored";
  EXPECT_TRUE(storage::same_speaker_assignments(unknown_a, unknown_b));
}

TEST(AutomaticAssignmentMergeTest, AManualNameWinsAndAnAutomaticOneIsReplacedAtTheEnd) {
  const auto entry = automatic_entry();
  // The single candidate comes from the entry's own provenance. A merge needs both the binding and
  // the true flag; the loop further down takes away one at a time.
  NamingResult result{{entry.provenance->assignment}, entry.provenance->binding, true};
  const SpeakerAssignment other{{"b", "s9"}, DecisionKind::Manual, "Eve", std::nullopt};

  // The manual entry has the same identity as the candidate but another name, so a wrong merge
  // would show as a changed name or a third entry.
  std::vector<SpeakerAssignment> manual = {{entry.identity, DecisionKind::Manual, "Dana", std::nullopt}, other};
  const auto before = manual;
  merge_automatic_assignments(manual, result);
  EXPECT_EQ(manual, before);

  // The old name is set in the entry and in its provenance, so the stale entry agrees with itself
  // and differs from the candidate by name.
  auto stale = entry;
  stale.name = "Old";
  stale.provenance->assignment.name = "Old";
  std::vector<SpeakerAssignment> automatic = {stale, other};
  merge_automatic_assignments(automatic, result);
  ASSERT_EQ(automatic.size(), 2u);
  // The stale entry stood first and the other one second. The other one is now first, so the merge
  // removes the old entry and appends the new one; code that holds an index into the list must not
  // keep it across a merge.
  EXPECT_EQ(automatic[0], other);
  EXPECT_EQ(automatic[1].name, "Dana Li");
  EXPECT_TRUE(automatic[1].provenance->evidence_verified);

  std::vector<SpeakerAssignment> untouched = {stale};
  // The list is shared by both rounds and by the invalid binding below, so a change made by one of
  // them would still show in the next comparison.
  for (NamingResult skipped : {NamingResult{result.candidates, std::nullopt, true}, NamingResult{result.candidates, result.binding, false}}) {
    merge_automatic_assignments(untouched, skipped);
    EXPECT_EQ(untouched, std::vector{stale});
  }
  auto invalid = result;
  invalid.binding->channels = 2;  // the binding check fails
  merge_automatic_assignments(untouched, invalid);
  // A refused result must leave the old entry in place too; removing it before checking the
  // binding would lose the name.
  EXPECT_EQ(untouched, std::vector{stale});
}

}  // namespace speaker_records_test
}  // namespace quorvil::speaker_evidence
