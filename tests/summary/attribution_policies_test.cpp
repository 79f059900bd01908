// The built-in attribution policies: the exact texts their digests are taken of, and the
// checks that recognise a current automatic name.
#include "summary/attribution_policies.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/sha256.h"
#include "summary/automatic_names.h"

namespace quorvil::summary {
namespace {

// The digest is taken over this exact text, so even a change in key order or number format would
// give another digest, and names stored under the old one would stop counting as current.
TEST(AttributionPoliciesTest, SourceInferenceDigestInput) {
  // Starts with the quote that closes the revision string and stops just before the maximum_work
  // value, because those two places are where the versions differ.
  const std::string expected_tail =
      R"(","word_unit":"microseconds_on_archived_pcm","adapter":"quorvil-roster-selectors-en-2025.01",)"
      R"("selector_locale":"english-fragments-with-dom-tokens","power_floor":9e-6,"dominance_power_ratio":16.0,)"
      R"("background_quantile_numerator":1,"background_quantile_denominator":10,"background_minimum_windows":25,)"
      R"("background_power_rise":9.0,"source_minimum_tenths":6,"comparable_maximum_tenths":1,)"
      R"("opposite_maximum_tenths":1,"scan_age":750000,"scan_width":2000000,"corroborating_scans":2,)"
      R"("mapping_jitter":250000,"minimum_words":2,"minimum_duration":400000,"coverage_numerator":1,)"
      R"("coverage_denominator":4,"maximum_groups":128,"maximum_proof_words":512,"maximum_work":)";
  const std::string flags =
      R"(,"supported_clock_flags":["callback-clock-uncalibrated","source-intervals-differ",)"
      R"("microphone-clock-discontinuity","loopback-clock-discontinuity","capture-epoch-change",)"
      R"("source-facts-resource-limit"]})";
  // The adapter name in the expected text is 35 characters long, so this catches an identifier of
  // another length.
  EXPECT_EQ(capture::kSelectorSetIdentifier.size(), 35u);
  // Versions 1 and 2 share a work limit of 2000000 and differ in the revision number alone;
  // version 3 raises the limit to 32000000.
  for (int version : {1, 2, 3}) {
    const auto rules = source_inference_rules(version);
    ASSERT_TRUE(rules);
    const std::string json = source_inference_rules_json(*rules);
    EXPECT_EQ(json, R"({"semantic_revision":"teams-source-inference-v)" + std::to_string(version) + expected_tail +
                        (version == 3 ? "32000000" : "2000000") + flags);
    EXPECT_EQ(source_inference_rules_digest(*rules), core::sha256_hex(json));
  }
  // Versions just outside 1 to 3 yield no rules instead of falling back to a neighbour.
  EXPECT_FALSE(source_inference_rules(0));
  EXPECT_FALSE(source_inference_rules(4));
}

// The three inputs form a chain: version 2 embeds the digest of version 1, and version 3 embeds
// the digest of version 2. Changing a value in version 1 therefore changes all three digests.
TEST(AttributionPoliciesTest, BatchTimelineDigestInputs) {
  const std::string v1 =
      R"({"policy":"teams-batch-timeline-v1","minimum_support_us":1000000,"minimum_coverage_percent":70,)"
      R"("maximum_rival_percent":10,"material_rival_us":500000,"maximum_scan_us":2000000,"maximum_interpoll_us":750000,)"
      R"("maximum_mapping_jump_us":250000,"turn_pause_us":1500000,"maximum_work":32000000})";
  EXPECT_EQ(batch_timeline_policy_json(1), v1);
  const std::string v2 = R"(["teams-batch-timeline-v2",")" + core::sha256_hex(v1) +
                         R"(",{"minimum_support_us":1000000,"minimum_coverage_percent":20,"best_to_opposition_ratio":2,)"
                         R"("local_evidence":"local-uncovered-word-opposition",)"
                         R"("shared_labels":"shared-context-first-word-voice-labels"}])";
  EXPECT_EQ(batch_timeline_policy_json(2), v2);
  // Version 3 also embeds the digest of source inference rules version 3, so an edit to those
  // rules reaches this policy as well.
  const std::string v3 = R"(["teams-batch-timeline-v3",")" + core::sha256_hex(v2) + R"(",")" +
                         source_inference_rules_digest(*source_inference_rules(3)) + R"(",2,400000,25])";
  EXPECT_EQ(batch_timeline_policy_json(3), v3);
  const std::pair<int, storage::AssignmentBasis> bases[] = {{1, storage::AssignmentBasis::TeamsBatchTimelineV1},
                                                   {2, storage::AssignmentBasis::TeamsBatchTimelineV2},
                                                   {3, storage::AssignmentBasis::TeamsBatchTimelineV3}};
  // Ties each version to its id, its basis and the digest of its own text, the three values that
  // the binding checks compare later.
  for (const auto& [version, basis] : bases) {
    const auto policy = batch_timeline_policy(version);
    ASSERT_TRUE(policy);
    EXPECT_EQ(policy->policy_id, "teams-batch-timeline-v" + std::to_string(version));
    EXPECT_EQ(policy->basis, basis);
    EXPECT_EQ(policy->policy_digest, core::sha256_hex(batch_timeline_policy_json(version)));
  }
}

// The instruction texts are themselves the digest input, so their byte lengths and edges are
// pinned here. Rewording a text changes its digest.
TEST(AttributionPoliciesTest, BatchModelInstructionTexts) {
  const auto v1 = batch_model_instructions_v1();
  const auto v2 = batch_model_instructions_v2();
  EXPECT_EQ(v1.size(), 1602u);
  EXPECT_EQ(v2.size(), 2092u);
  // Each text ends in a full stop and exactly one newline, has no space before a line break, and
  // never has more than one blank line in a row. Such invisible differences would otherwise alter
  // the digest unnoticed.
  for (auto text : {v1, v2}) {
    EXPECT_TRUE(text.ends_with(".\n") && !text.ends_with("\n\n"));
    EXPECT_EQ(text.find(" \n"), std::string_view::npos);
    EXPECT_EQ(text.find("\n\n\n"), std::string_view::npos);
  }
  EXPECT_TRUE(v1.starts_with("Assign batch ASR speaker groups to Teams participant pseudonyms for one meeting."));
  EXPECT_TRUE(v2.ends_with("Do not add other keys or Markdown.\n"));
  // This policy has no instruction text behind its digest: the id itself is hashed. The two model
  // policies hash their texts instead, and an unknown id gives no digest.
  EXPECT_EQ(batch_model_policy_digest("teams-batch-zav-v1"), core::sha256_hex("teams-batch-zav-v1"));
  EXPECT_EQ(batch_model_policy_digest("teams-batch-model-v1"), core::sha256_hex(v1));
  EXPECT_EQ(batch_model_policy_digest("teams-batch-model-v2"), core::sha256_hex(v2));
  EXPECT_FALSE(batch_model_policy_digest("teams-batch-model-v3"));
}

// These forms end up in the digest input, such as 9e-6 and 16.0 in the source inference rules. The
// cases mark where the notation switches: 0.00001 stays plain while 0.000009 takes an exponent,
// and 1e15 is written out with ".0" while 1e16 is not.
TEST(AttributionPoliciesTest, ShortestFloatText) {
  const std::pair<double, const char*> cases[] = {{0.000009, "9e-6"},  {16.0, "16.0"},     {9.0, "9.0"},
                                                  {0.5, "0.5"},        {0.00001, "0.00001"}, {1e16, "1e16"},
                                                  {123.25, "123.25"}, {-2.5e-7, "-2.5e-7"}, {1e15, "1000000000000000.0"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(shortest_float_text(value), text) << text;
}

// Starts from an assignment that passes and changes one aspect per case, so a refusal can be
// traced to that aspect.
TEST(AttributionPoliciesTest, BatchModelCheck) {
  using testing::current_automatic_provenance;
  const storage::AutomaticAssignment current = current_automatic_provenance().assignment;
  // The starting point must pass, or the cases expected to fail would prove nothing.
  EXPECT_TRUE(is_current_batch_model_binding(current));
  struct Case {
    const char* name;
    std::function<void(storage::AutomaticAssignment&)> change;
    bool current;
  };
  // Covers four demands: the digest belongs to the policy id, no vision journal is attached, the
  // layout and clock paths are usable, and the build kind fits the platform. The adapter, selector
  // locale and codec path must also match exactly. One unusable clock path is enough to refuse,
  // even beside good ones.
  const Case cases[] = {
      {"zav with its own digest",
       [](auto& a) {
         // Id and digest have to change together, since the check pairs them.
         a.policy_id = "teams-batch-zav-v1";
         a.policy_digest = core::sha256_hex("teams-batch-zav-v1");
       },
       true},
      {"zav with the digest of text 1",
       [](auto& a) {
         // The digest is a valid one but belongs to another policy, so knowing the digest is not
         // enough; it must be the one for this id.
         a.policy_id = "teams-batch-zav-v1";
         a.policy_digest = *batch_model_policy_digest("teams-batch-model-v1");
       },
       false},
      {"model v1 with the v2 digest", [](auto& a) { a.policy_id = "teams-batch-model-v1"; }, false},
      {"upper-case digest",
       [](auto& a) {
         // Digests are compared as lower-case hex text, so the same value in capitals does not
         // match. The cast to unsigned char is needed because toupper is undefined for negative
         // char values.
         for (auto& c : a.policy_digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       false},
      {"a timeline id", [](auto& a) { a.policy_id = "teams-batch-timeline-v1"; }, false},
      {"vision journal", [](auto& a) { a.vision_journal_sha256 = std::string(64, 'c'); }, false},
      {"roster layout", [](auto& a) { a.compatibility.layout = storage::TeamsLayout::Roster; }, false},
      {"compact layout", [](auto& a) { a.compatibility.layout = storage::TeamsLayout::Compact; }, true},
      {"no clock paths", [](auto& a) { a.compatibility.clock_paths.clear(); }, false},
      {"mixed clock", [](auto& a) { a.compatibility.clock_paths.push_back(storage::ClockPath::Mixed); }, false},
      {"unavailable clock", [](auto& a) { a.compatibility.clock_paths = {storage::ClockPath::Unavailable}; }, false},
      {"mac build on windows", [](auto& a) { a.compatibility.build.kind = storage::AppBuild::Kind::MacBundleVersion; }, false},
      {"unavailable build", [](auto& a) { a.compatibility.build.kind = storage::AppBuild::Kind::Unavailable; }, false},
      {"mac build on macos",
       [](auto& a) {
         // Platform and build move together here; changing just one of them is refused in the
         // neighbouring cases.
         a.compatibility.platform = storage::AppPlatform::Macos;
         a.compatibility.build = storage::AppBuild{storage::AppBuild::Kind::MacBundleVersion, "25", std::nullopt, {}};
       },
       true},
      {"Linux reader build on linux",
       [](auto& a) {
         a.compatibility.platform = storage::AppPlatform::Linux;
         a.compatibility.build = storage::AppBuild{storage::AppBuild::Kind::LinuxReaderVersion, {}, {}, {}, "r", "1"};
       },
       true},
      {"Linux reader build on macos",
       [](auto& a) {
         // The build is the same as in the accepted Linux case, so the platform alone causes the
         // refusal.
         a.compatibility.platform = storage::AppPlatform::Macos;
         a.compatibility.build = storage::AppBuild{storage::AppBuild::Kind::LinuxReaderVersion, {}, {}, {}, "r", "1"};
       },
       false},
      {"windows build on linux", [](auto& a) { a.compatibility.platform = storage::AppPlatform::Linux; }, false},
      {"windows build on macos", [](auto& a) { a.compatibility.platform = storage::AppPlatform::Macos; }, false},
      {"other adapter", [](auto& a) { a.compatibility.adapter = "other"; }, false},
      {"reading mode as locale", [](auto& a) { a.compatibility.selector_locale = "english-fragments-with-dom-token"; }, false},
      {"other codec path", [](auto& a) { a.compatibility.codec_path = "milliseconds"; }, false},
      {"basis is not looked at", [](auto& a) { a.basis = storage::AssignmentBasis::Measured; }, true},
  };
  // Each case works on its own copy, so a change never leaks into the next one.
  for (const auto& c : cases) {
    storage::AutomaticAssignment assignment = current;
    c.change(assignment);
    EXPECT_EQ(is_current_batch_model_binding(assignment), c.current) << c.name;
  }
}

// Unlike the batch model check, these two checks do look at the basis. Basis, policy id and digest
// must all name the same version.
TEST(AttributionPoliciesTest, SourceInferenceAndTimelineChecks) {
  storage::AutomaticAssignment assignment = testing::current_automatic_provenance().assignment;
  // All three values are set before the first check, and the timeline check must refuse what the
  // source inference check accepts.
  assignment.basis = storage::AssignmentBasis::TeamsSourceInferenceV3;
  assignment.policy_id = "teams-source-inference-v3";
  assignment.policy_digest = source_inference_rules_digest(*source_inference_rules(3));
  EXPECT_TRUE(is_current_source_inference_binding(assignment));
  EXPECT_FALSE(is_current_batch_timeline_binding(assignment));
  // Moves the basis back to version 2 while id and digest stay at version 3, which is enough to
  // fail.
  assignment.basis = storage::AssignmentBasis::TeamsSourceInferenceV2;
  EXPECT_FALSE(is_current_source_inference_binding(assignment));

  // Reuses the same assignment, so all three values have to be replaced again to make it a
  // consistent timeline binding.
  assignment.basis = storage::AssignmentBasis::TeamsBatchTimelineV3;
  assignment.policy_id = "teams-batch-timeline-v3";
  assignment.policy_digest = batch_timeline_policy(3)->policy_digest;
  EXPECT_TRUE(is_current_batch_timeline_binding(assignment));
  EXPECT_FALSE(is_current_source_inference_binding(assignment));
  assignment.basis = storage::AssignmentBasis::TeamsBatchTimelineV2;
  EXPECT_FALSE(is_current_batch_timeline_binding(assignment));
}

// Tests the check that joins the others: it accepts any of the three policy families, but also
// requires the binding to fit the given account, meeting and attempt.
TEST(AttributionPoliciesTest, CurrentAutomaticAttempt) {
  using testing::current_automatic_provenance;
  struct Case {
    const char* name;
    std::function<void(storage::AutomaticProvenance&)> change;
    bool current;
  };
  // Makes a provenance consistent with one timeline version. The basis is computed by offset, so
  // version 3 gives the V1 value plus 2; this relies on the three enum values being consecutive
  // and in order. The version must be one that has a policy, as the result is dereferenced
  // unchecked.
  const auto timeline = [](storage::AutomaticProvenance& p, int version) {
    p.assignment.basis = static_cast<storage::AssignmentBasis>(static_cast<int>(storage::AssignmentBasis::TeamsBatchTimelineV1) +
                                                               version - 1);
    p.assignment.policy_id = "teams-batch-timeline-v" + std::to_string(version);
    p.assignment.policy_digest = batch_timeline_policy(version)->policy_digest;
  };
  // The case with a malformed attempt id changes it in both binding and assignment, so they still
  // agree and the format alone is at fault. The case after the meeting one changes just the
  // binding, so there the disagreement is at fault.
  const Case cases[] = {
      {"batch model v2 with the digest of its text", [](auto&) {}, true},
      {"the verified flag is no part of it", [](auto& p) { p.evidence_verified = false; }, true},
      {"attempt id not a UUID",
       [](auto& p) { p.binding.attempt_id = p.assignment.identity.attempt_id = "attempt-1"; }, false},
      {"another account", [](auto& p) { p.binding.account_id = 8; }, false},
      {"another meeting", [](auto& p) { p.binding.session_id = "meeting-2"; }, false},
      {"binding of another attempt", [](auto& p) { p.binding.attempt_id = "0b6c1d8e-2f4a-4b9c-8d7e-1a2b3c4d5e6f"; }, false},
      {"basis measured", [](auto& p) { p.assignment.basis = storage::AssignmentBasis::Measured; }, false},
      {"timeline v2", [&](auto& p) { timeline(p, 2); }, true},
      {"timeline v2 with a v1 parameter changed",
       [&](auto& p) {
         // Builds the digest that version 2 would have if version 1 asked for 71 percent coverage
         // instead of 70. It is well formed and correctly chained, yet must be refused because it
         // describes other rules.
         timeline(p, 2);
         std::string v1 = batch_timeline_policy_json(1);
         const std::string_view coverage = R"("minimum_coverage_percent":70)";
         v1.replace(v1.find(coverage), coverage.size(), R"("minimum_coverage_percent":71)");
         const std::string v2 = batch_timeline_policy_json(2);
         const std::string v1_digest = core::sha256_hex(batch_timeline_policy_json(1));
         // Swaps the embedded version 1 digest for the altered one: the text before it, the new
         // digest, then the text after it. The 64 is the length of a SHA-256 digest in hex.
         p.assignment.policy_digest =
             core::sha256_hex(v2.substr(0, v2.find(v1_digest)) + core::sha256_hex(v1) + v2.substr(v2.find(v1_digest) + 64));
       },
       false},
      {"timeline v3 under the v2 basis",
       [&](auto& p) {
         // The helper sets the basis too, so the override has to come after it.
         timeline(p, 3);
         p.assignment.basis = storage::AssignmentBasis::TeamsBatchTimelineV2;
       },
       false},
      {"timeline v1 on a roster layout",
       [&](auto& p) {
         // The layout rule applies to timeline policies as well, so an otherwise consistent
         // version 1 is refused.
         timeline(p, 1);
         p.assignment.compatibility.layout = storage::TeamsLayout::Roster;
       },
       false},
      {"source inference v3",
       [](auto& p) {
         p.assignment.basis = storage::AssignmentBasis::TeamsSourceInferenceV3;
         p.assignment.policy_id = "teams-source-inference-v3";
         p.assignment.policy_digest = source_inference_rules_digest(*source_inference_rules(3));
       },
       true},
  };
  for (const auto& c : cases) {
    // Adds the case name to failures inside the loop, including those of the nested check.
    SCOPED_TRACE(c.name);
    auto provenance = current_automatic_provenance();
    c.change(provenance);
    // Account 7 and "meeting-1" are what the unchanged provenance is bound to; the cases that use
    // account 8 or "meeting-2" differ from these arguments.
    const auto attempt = current_automatic_attempt(provenance, 7, "meeting-1");
    EXPECT_EQ(attempt.has_value(), c.current);
    if (attempt) {
      // The result is the attempt id itself, not just a yes, so it must equal the one in the
      // binding.
      EXPECT_EQ(*attempt, provenance.binding.attempt_id);
    }
  }
}

TEST(AttributionPoliciesTest, EqualityForReplay) {
  const auto a = testing::current_automatic_provenance();
  auto b = a;
  // The verified flag sits beside the binding and the assignment, not inside either, so flipping
  // it leaves both equal.
  b.evidence_verified = !a.evidence_verified;
  EXPECT_TRUE(evidence_binding_equals(a.binding, b.binding));
  EXPECT_TRUE(automatic_assignment_equals(a.assignment, b.assignment));
  b.assignment.vision_journal_sha256 = "v";
  EXPECT_FALSE(automatic_assignment_equals(a.assignment, b.assignment));
  // Restoring b before each change keeps the differences apart, so each comparison fails for one
  // reason.
  b = a;
  // One differing character at the very end is enough, so the digest has to be compared in full.
  b.binding.words_sha256.back() = '1';
  EXPECT_FALSE(evidence_binding_equals(a.binding, b.binding));
  b = a;
  // A change to one part of the build version makes the compatibility keys differ, and with them
  // the assignments that contain them.
  b.assignment.compatibility.build.version[3] = 5;
  EXPECT_FALSE(compatibility_key_equals(a.assignment.compatibility, b.assignment.compatibility));
  EXPECT_FALSE(automatic_assignment_equals(a.assignment, b.assignment));
  // Word order counts, so 2, 3 is not the same as 3, 2. An extra entry also makes the two unequal,
  // even when everything before it matches.
  EXPECT_TRUE(supporting_words_equal({{1, {2, 3}}}, {{1, {2, 3}}}));
  EXPECT_FALSE(supporting_words_equal({{1, {2, 3}}}, {{1, {3, 2}}}));
  EXPECT_FALSE(supporting_words_equal({{1, {2}}}, {{1, {2}}, {2, {2}}}));
}

}  // namespace
}  // namespace quorvil::summary
