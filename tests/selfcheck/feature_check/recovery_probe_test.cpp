/*
 * Checks how a recovery probe is read from JSON, and two small comparisons, for transcripts and
 * for digests. `probe_json` supplies one valid probe; the fault tests copy it and spoil one key at
 * a time, so each error can be traced to that key.
 */
#include "selfcheck/feature_check/recovery_probe.h"

#include <gtest/gtest.h>

#include "core/json_write.h"

namespace quorvil::selfcheck::feature {
namespace {

using Json = core::Json;

Json probe_json() {
  return Json{{"version", 1},         {"parent_pid", 42},     {"account", -7},
              {"partition", "u0"},    {"session", "m-1"},     {"generation", 3},
              {"pcm", {{"samples", 8000}, {"sha256", "ab"}}}, {"wav", "w"},
              {"transcript", "t"},    {"receipt", "r"},       {"metadata", "m"}};
}

TEST(RecoveryProbeTest, AProbeReadsAsWrittenAndAsItsArray) {
  auto probe = read_recovery_probe(probe_json());
  ASSERT_TRUE(probe) << probe.error().message;
  EXPECT_EQ(probe->pcm, (Prefix{8000, "ab"}));
  EXPECT_EQ(core::to_json_value(*probe), probe_json());
  // In the array form the position replaces the key, so the order of the fields is part of the
  // format: moving one would break arrays already written.
  auto array = read_recovery_probe(Json::array({1, 42, -7, "u0", "m-1", 3, Json::array({8000, "ab"}), "w", "t", "r", "m"}));
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(*array, *probe);
}

TEST(RecoveryProbeTest, EveryFaultHasTheReadersText) {
  const auto error_of = [](Json value) { return read_recovery_probe(value).error().message; };
  Json missing = probe_json();
  missing.erase("pcm");
  EXPECT_EQ(error_of(missing), "missing field `pcm`");
  Json empty_prefix = probe_json();
  empty_prefix["pcm"] = Json::object();
  EXPECT_NE(error_of(empty_prefix).find("missing field `samples`"), std::string::npos);
  Json extra = probe_json();
  extra["later"] = 1;
  EXPECT_NE(error_of(extra).find("unknown field `later`"), std::string::npos);
  // Minus one is refused for the process id and the generation, while the account in the valid
  // probe is -7: only some of the numbers may be negative.
  for (const auto& [key, value] : {std::pair{"parent_pid", Json(-1)}, {"version", Json(256)}, {"generation", Json(-1)}}) {
    Json wide = probe_json();
    wide[key] = value;
    EXPECT_FALSE(read_recovery_probe(wide)) << key;
  }
  EXPECT_NE(error_of(Json::array({1, 42})).find("struct RecoveryProbe with 11 elements"), std::string::npos);
}

// Null is a valid answer meaning no prefix, and differs from an error. A third key or a
// one-element array is an error, never a partly filled prefix.
TEST(RecoveryProbeTest, APrefixTakesExactlyItsTwoKeysOrNull) {
  EXPECT_EQ(read_optional_prefix(nullptr).value(), std::nullopt);
  EXPECT_EQ(read_optional_prefix(Json::array({5, "cd"})).value(), (Prefix{5, "cd"}));
  EXPECT_NE(read_optional_prefix(Json{{"samples", 1}, {"sha256", "x"}, {"bytes", 2}}).error().message.find(
                "unknown field `bytes`"),
            std::string::npos);
  EXPECT_NE(read_optional_prefix(Json::array({5})).error().message.find("struct Prefix with 2 elements"),
            std::string::npos);
}

// A letter after the word makes it another word, but a digit or punctuation ends it: amber7 counts
// and ambers does not. One matching transcript in the list is enough.
TEST(RecoveryProbeTest, TheCueWordIsAWholeWordInAnyCase) {
  EXPECT_TRUE(transcript_has_cue_word({"nothing here", "the amber, light"}));
  EXPECT_TRUE(transcript_has_cue_word({"amber."}));
  EXPECT_TRUE(transcript_has_cue_word({"amber7"}));
  EXPECT_TRUE(transcript_has_cue_word({"AMBER"}));
  EXPECT_FALSE(transcript_has_cue_word({"ambers", "ambergris", "amb er"}));
  EXPECT_FALSE(transcript_has_cue_word({}));
}

// Digests are compared as text, without folding case, so whoever produces them has to keep to one
// case: ab and AB count as different even though they are the same hex value.
TEST(RecoveryProbeTest, DigestsDifferingInCaseDiffer) {
  const ArtifactDigests expected{"ab", "cd", "ef", "01"};
  EXPECT_TRUE(artifact_digests_equal(expected, expected));
  EXPECT_FALSE(artifact_digests_equal(expected, {"AB", "cd", "ef", "01"}));
}

}  // namespace
}  // namespace quorvil::selfcheck::feature
