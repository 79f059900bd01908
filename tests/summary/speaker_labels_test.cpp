// Speaker names: typed names, placeholder and roster labels, connection labels, and which
// name an identity shows.
#include "summary/speaker_labels.h"

#include <gtest/gtest.h>

#include <functional>

#include "summary/automatic_names.h"

namespace quorvil::summary {
namespace {

using testing::current_automatic_provenance;
using testing::kAutomaticIdentity;
using storage::SpeakerIdentity;

std::string repeat(std::string_view unit, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

TEST(SpeakerLabelsTest, ValidateSpeakerName) {
  EXPECT_EQ(validate_speaker_name("  Alice  ").value(), "Alice");
  EXPECT_EQ(validate_speaker_name("\u3000Zoë\u00a0").value(), "Zoë");
  EXPECT_EQ(validate_speaker_name(repeat("é", 120)).value(), repeat("é", 120));
  EXPECT_EQ(validate_speaker_name("Ali\nce\n").error().message, kInvalidSpeakerName);
  for (const std::string& refused : {std::string(121, 'a'), std::string(), std::string("  "), std::string("a\nb"),
                                     std::string("a\u0085b"), std::string("a\x7f"), std::string("a\tb")}) {
    auto result = validate_speaker_name(refused);
    ASSERT_FALSE(result) << refused;
    EXPECT_EQ(result.error().message, "Enter a speaker name between 1 and 120 characters without line breaks.");
  }
}

TEST(SpeakerLabelsTest, PlaceholderLabels) {
  for (const char* label : {"Unknown speaker", "unknown", "speaker_12", "speaker_0"}) {
    EXPECT_TRUE(is_placeholder_speaker_label(label)) << label;
  }
  for (const char* label : {"speaker_", "Speaker_1", "unknown speaker", "speaker_1a", " unknown", "speaker_-1"}) {
    EXPECT_FALSE(is_placeholder_speaker_label(label)) << label;
  }
}

TEST(SpeakerLabelsTest, ParticipantLabels) {
  const std::pair<const char*, std::optional<std::string>> cleaned[] = {
      {"You", std::nullopt}, {"NOISE SUPPRESSED", std::nullopt}, {" me ", std::nullopt},
      {"Bad network connection indicator", std::nullopt}, {"Me Too", "Me Too"}, {" Ana ", "Ana"}, {"", std::nullopt}};
  for (const auto& [label, expected] : cleaned) EXPECT_EQ(clean_participant_label(label), expected) << label;

  const std::pair<const char*, std::optional<std::string>> roster[] = {
      {"Dana Li, Video is off", "Dana Li"},
      {"Li, Dana, video is on", "Li, Dana"},
      {"Li, Dana", "Li, Dana"},
      {"Dana Li unverified", "Dana Li"},
      {"Dana Li  UNVERIFIED , VIDEO IS ON ", "Dana Li"},
      {"unverified", std::nullopt},
      {"Unknown speaker, video is on", std::nullopt},
      {"speaker_3 unverified", std::nullopt},
      {"You, video is off", std::nullopt},
      {"Dana, video is maybe", "Dana, video is maybe"},
  };
  for (const auto& [label, expected] : roster) EXPECT_EQ(participant_roster_name(label), expected) << label;
}

TEST(SpeakerLabelsTest, ConnectionLabelOwner) {
  const std::string infix = "\u2019s connection \u00b7 Voice ";
  EXPECT_EQ(infix.size(), 25u);
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Dana Li" + infix + "B", "Dana Li"},
      {"Dana Li" + infix + "DX", "Dana Li"},
      {"Dana Li" + infix + "A", "Dana Li"},
      {"Dana Li" + infix + "Z", "Dana Li"},
      {"Dana Li" + infix + "AA", "Dana Li"},
      {"Dana Li" + infix + "DY", std::nullopt},
      {"Dana Li" + infix + "EA", std::nullopt},
      {"Dana Li" + infix + "b", std::nullopt},
      {"Dana Li" + infix + "AAA", std::nullopt},
      {"Dana Li" + infix, std::nullopt},
      {" Dana Li" + infix + "B", std::nullopt},
      {infix + "B", std::nullopt},
      {"Dana Li's connection \u00b7 Voice B", std::nullopt},
      {"A" + infix + "B" + infix + "C", "A" + infix + "B"},
  };
  for (const auto& [label, owner] : cases) EXPECT_EQ(teams_connection_label_owner(label), owner) << label;
}

TEST(SpeakerLabelsTest, TheFirstAssignmentOfAnIdentityDecides) {
  const SpeakerIdentity ana{"a", "1"};
  std::vector<storage::SpeakerAssignment> assignments = {
      {SpeakerIdentity{"a", "2"}, storage::DecisionKind::Manual, "Bo", std::nullopt},
      {ana, storage::DecisionKind::Unknown, "", std::nullopt},
      {ana, storage::DecisionKind::Manual, "Ana", std::nullopt},
  };
  EXPECT_FALSE(assigned_speaker_name(assignments, ana));
  EXPECT_EQ(assigned_speaker_name(assignments, SpeakerIdentity{"a", "2"})->name, "Bo");
  EXPECT_EQ(assigned_speaker_name(assignments, SpeakerIdentity{"a", "2"})->provenance, nullptr);
  EXPECT_FALSE(assigned_speaker_name(assignments, SpeakerIdentity{"A", "2"}));

  assignments = {{kAutomaticIdentity, storage::DecisionKind::Automatic, "Dana Li", current_automatic_provenance()}};
  auto named = assigned_speaker_name(assignments, kAutomaticIdentity);
  ASSERT_TRUE(named);
  EXPECT_EQ(named->name, "Dana Li");
  ASSERT_NE(named->provenance, nullptr);
  EXPECT_EQ(named->provenance->assignment.basis, storage::AssignmentBasis::TeamsBatchModelV1);
  // Read from a file, a decision waits for the speaker history to confirm it.
  assignments[0].provenance->evidence_verified = false;
  EXPECT_FALSE(assigned_speaker_name(assignments, kAutomaticIdentity));
}

TEST(SpeakerLabelsTest, AutomaticBindingsThatFailOneStep) {
  struct Case {
    const char* name;
    std::function<void(storage::AutomaticProvenance&)> change;
  };
  auto set_basis = [](storage::AutomaticProvenance& p, storage::AssignmentBasis basis, int version) {
    p.assignment.basis = basis;
    if (basis >= storage::AssignmentBasis::TeamsBatchTimelineV1 && basis <= storage::AssignmentBasis::TeamsBatchTimelineV3) {
      const auto policy = batch_timeline_policy(version);
      p.assignment.policy_id = policy->policy_id;
      p.assignment.policy_digest = policy->policy_digest;
    } else if (basis >= storage::AssignmentBasis::TeamsSourceInferenceV1 && basis <= storage::AssignmentBasis::TeamsSourceInferenceV3) {
      const auto rules = source_inference_rules(version);
      p.assignment.policy_id = rules->semantic_revision;
      p.assignment.policy_digest = source_inference_rules_digest(*rules);
    }
  };
  const Case cases[] = {
      {"not verified", [](auto& p) { p.evidence_verified = false; }},
      {"measured", [](auto& p) { p.assignment.basis = storage::AssignmentBasis::Measured; }},
      {"stale digest", [](auto& p) { p.assignment.policy_digest = std::string(64, '0'); }},
      {"timeline basis with a model policy", [](auto& p) { p.assignment.basis = storage::AssignmentBasis::TeamsBatchTimelineV1; }},
      {"other identity", [](auto& p) { p.assignment.identity.provider_speaker_id = "speaker_1"; }},
      {"decision named otherwise", [](auto& p) { p.assignment.name = "Dana"; }},
      {"name with surrounding space", [](auto& p) { p.assignment.name = " Dana Li"; }},
      {"binding of another attempt", [](auto& p) { p.binding.attempt_id = "0b6c1d8e-2f4a-4b9c-8d7e-1a2b3c4d5e6f"; }},
      {"capture run not a UUID", [](auto& p) { p.binding.capture_run_id = "run-1"; }},
      {"negative account", [](auto& p) { p.binding.account_id = -1; }},
      {"blank session", [](auto& p) { p.binding.session_id = " \t"; }},
      {"long session", [](auto& p) { p.binding.session_id = std::string(257, 's'); }},
      {"no sample rate", [](auto& p) { p.binding.sample_rate = 0; }},
      {"two channels", [](auto& p) { p.binding.channels = 2; }},
      {"no frames", [](auto& p) { p.binding.frames = 0; }},
      {"short digest", [](auto& p) { p.binding.pcm_sha256 = std::string(63, 'a'); }},
      {"digest not hex", [](auto& p) { p.binding.words_sha256 = std::string(64, 'g'); }},
      {"too many supports", [](auto& p) { p.assignment.supports.assign(50001, storage::SupportingWord{1, {1}}); }},
      {"support without observations", [](auto& p) { p.assignment.supports = {storage::SupportingWord{1, {}}}; }},
      {"support with too many observations",
       [](auto& p) { p.assignment.supports = {storage::SupportingWord{1, std::vector<std::uint64_t>(250001, 1)}}; }},
      {"timeline with no supporting word",
       [&](auto& p) { set_basis(p, storage::AssignmentBasis::TeamsBatchTimelineV2, 2); }},
      {"source inference with one supporting word",
       [&](auto& p) {
         set_basis(p, storage::AssignmentBasis::TeamsSourceInferenceV1, 1);
         p.assignment.supports = {storage::SupportingWord{1, {1}}};
       }},
  };
  ASSERT_TRUE(is_current_automatic_binding(current_automatic_provenance(), kAutomaticIdentity, "Dana Li"));
  for (const auto& c : cases) {
    storage::AutomaticProvenance provenance = current_automatic_provenance();
    c.change(provenance);
    // The decision's own name is the assignment's, except where the case is about them differing.
    const std::string decision_name =
        std::string_view(c.name) == "decision named otherwise" ? "Dana Li" : provenance.assignment.name;
    EXPECT_FALSE(is_current_automatic_binding(provenance, kAutomaticIdentity, decision_name)) << c.name;
  }
  // The passing counterparts of the support counts.
  storage::AutomaticProvenance timeline = current_automatic_provenance();
  set_basis(timeline, storage::AssignmentBasis::TeamsBatchTimelineV2, 2);
  timeline.assignment.supports = {storage::SupportingWord{4, std::vector<std::uint64_t>(250000, 1)}};
  EXPECT_TRUE(is_current_automatic_binding(timeline, kAutomaticIdentity, "Dana Li"));
  storage::AutomaticProvenance source = current_automatic_provenance();
  set_basis(source, storage::AssignmentBasis::TeamsSourceInferenceV1, 1);
  source.assignment.supports.assign(2, storage::SupportingWord{1, {1}});
  EXPECT_TRUE(is_current_automatic_binding(source, kAutomaticIdentity, "Dana Li"));
}

TEST(SpeakerLabelsTest, ConnectionLabelsAsAutomaticNames) {
  const std::string infix = "\u2019s connection \u00b7 Voice ";
  const std::string long_label = std::string(100, 'o') + infix + "C";  // 126 characters
  const std::string short_label = "Dana Li" + infix + "C";
  for (const auto& [label, basis, counts] : {
           std::tuple{long_label, storage::AssignmentBasis::TeamsBatchModelV1, true},
           std::tuple{long_label, storage::AssignmentBasis::TeamsBatchTimelineV2, true},
           std::tuple{long_label, storage::AssignmentBasis::TeamsBatchTimelineV1, false},
           std::tuple{short_label, storage::AssignmentBasis::TeamsBatchTimelineV1, true},
       }) {
    storage::AutomaticProvenance provenance = current_automatic_provenance(label);
    if (basis != storage::AssignmentBasis::TeamsBatchModelV1) {
      const int version = basis == storage::AssignmentBasis::TeamsBatchTimelineV1 ? 1 : 2;
      provenance.assignment.basis = basis;
      provenance.assignment.policy_id = batch_timeline_policy(version)->policy_id;
      provenance.assignment.policy_digest = batch_timeline_policy(version)->policy_digest;
      provenance.assignment.supports = {storage::SupportingWord{1, {1}}};
    }
    EXPECT_EQ(is_current_automatic_binding(provenance, kAutomaticIdentity, label), counts) << label.size();
  }
}

}  // namespace
}  // namespace quorvil::summary
