// The check of a verdict on a batch speaker model: the receipt must match the model, every
// group be named once with valid pseudonyms, and the strict or best-effort rules hold; the
// names, connection voices and unresolved groups that result.
#include <gtest/gtest.h>

#include "attribution/batch_model.h"
#include "summary/attribution_policies.h"
#include "support/speaker_evidence_script.h"

namespace quorvil::attribution {
namespace batch_model_verdict_test {
namespace {

using storage::ChoiceKind;
constexpr auto kName = ChoiceKind::Name;
constexpr auto kShared = ChoiceKind::SharedConnection;
constexpr auto kNone = ChoiceKind::Unresolved;

// The two turns do not overlap (Dana ends at 3'500'000, Sam starts at 4'000'000), so the script
// gives both people speech of their own from which a real model can be built.
testing::SpeakerScript two_person() {
  testing::SpeakerScript script;
  script.capture = observation::CaptureSource::Mix;
  script.duration = 12'000'000;
  script.self = "Dana Li";
  script.others = {"Sam Roe"};
  script.turns = {{"Dana Li", "spk_0", 500'000, 3'500'000, 8}, {"Sam Roe", "spk_1", 4'000'000, 7'500'000, 8}};
  return script;
}

const ArchiveClockEvidence& script_evidence() {
  // Built on the first call and then shared by the tests here, which keeps the binding that a
  // verdict copies comparable with the one read back from this function. It is const, so no test
  // can disturb another through it.
  static const auto evidence = testing::script_evidence(two_person());
  return evidence;
}

// The environment of a real model of the script: one the policies count as current.
const storage::CompatibilityKey& current_key() {
  // The key is taken from a model that the real builder makes, because a hand-written key would
  // not count as current and verdicts that should pass would be refused.
  static const auto key = [] {
    BatchModelRequest request;
    auto model = build_batch_speaker_model(script_evidence(), request);
    // EXPECT and not ASSERT, since ASSERT returns void and cannot be used in a lambda that returns
    // a value. If the build fails, the empty key goes out and the tests that need a current one
    // fail as well.
    EXPECT_TRUE(model);
    return model ? model->compatibility : storage::CompatibilityKey{};
  }();
  return key;
}

// One support on the given word, with the closing flag set to true. The microphone record of Ana
// in hand_model has false there, and that flag decides whether a strict verdict may call the
// person a shared connection.
PersonEvidence timed(std::uint64_t word) { return {current_key(), {{word, {word}}}, true}; }

// p0 Ana, p1 Ben, p2 Dana, p3 Eve. g0 starts at 300, g1 and g2 at 100, g3 at 50.
// g0: Dana timed. g1: Dana timed, Ana by the microphone. g2: Dana and Ben timed. g3: Ben
// timed, Eve named in its excerpts.
BatchSpeakerModel hand_model(bool best_effort) {
  // Changing a start, an evidence entry or a person here shifts the expected labels of the whole
  // parameter table, because the cases name groups and persons by their index in this model.
  BatchSpeakerModel model;
  model.evidence_sha256 = std::string(64, 'e');
  model.compatibility = current_key();
  model.options.best_effort = best_effort;
  model.persons = {{"Ana", true}, {"Ben", false}, {"Dana", false}, {"Eve", false}};
  // g0 has the lowest number but a late start, so ordering by start and ordering by number give
  // different voices. The tie of g1 and g2 at 100 makes the group number decide between them.
  const std::uint64_t starts[] = {300, 100, 100, 50};
  for (std::size_t g = 0; g < 4; ++g) {
    model.groups.push_back({{"attempt", "spk_" + std::to_string(g)}, starts[g], {}, {}});
  }
  // Evidence is keyed by the index into persons, so 2 is Dana, 0 is Ana and 1 is Ben.
  model.groups[0].evidence = {{2, timed(1)}};
  // Ana's support has an empty list and the flag false. That is enough for a strict Name of p0 on
  // g1, but StrictMicrophoneRecordIsNoConnection shows that it does not carry a SharedConnection.
  model.groups[1].evidence = {{2, timed(2)}, {0, {current_key(), {{3, {}}}, false}}};
  model.groups[2].evidence = {{2, timed(4)}, {1, timed(5)}};
  model.groups[3].evidence = {{1, timed(6)}};
  // Eve has no evidence record at all. Being listed here is what lets the strict case name g3 as
  // p3, while p1 on g0, with neither record nor listing, is refused.
  model.groups[3].named_persons = {3};
  return model;
}

// The UTF-8 bytes of the right single quote and the middle dot. A hex escape runs on over hex
// digits, so the characters after the escapes matter: the s and the space end them, whereas a
// letter from a to f would be swallowed.
const std::string kVoice = "\xE2\x80\x99s connection \xC2\xB7 Voice ";

struct VerdictCase {
  // Also the suffix of the generated test name, so it must be unique in the suite and hold nothing
  // but letters, digits and underscores.
  const char* name;
  bool best_effort;
  std::vector<storage::Choice> choices;
  // An empty optional and a list of empty strings are different results: the first is a refused
  // receipt, the second an accepted one that leaves each group unnamed, as in
  // EveryGroupUnresolved.
  std::optional<std::vector<std::string>> labels;  // per group, "" unresolved; none: refused
  bool zav = false;
  // Extends the voice letters to a group chosen by plain Name. With g0 as Name and g1 and g2 as
  // SharedConnection, all Dana, g0 stays "Dana" without the flag and becomes Voice C with it,
  // since it starts at 300 and the others at 100.
  bool label_all = false;
};

// Folds a verdict into the same shape as VerdictCase::labels, so a single comparison covers
// refusal, names and unresolved groups. The labels come in the group order of the model, whatever
// the order of the choices.
std::optional<std::vector<std::string>> labels_of(const std::optional<SpeakerAttribution>& result) {
  if (!result) return std::nullopt;
  std::vector<std::string> labels;
  for (const auto& group : result->groups) {
    labels.push_back(group.resolved() ? group.assignment->name : "");
    // An empty label alone would hide why the group has no name, so the reason is checked here for
    // each caller.
    if (!group.resolved()) {
      EXPECT_EQ(group.reason, FallbackReason::InsufficientSupport);
    }
  }
  return labels;
}

class BatchModelVerdictTest : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(BatchModelVerdictTest, Verdict) {
  const auto& c = GetParam();
  auto model = hand_model(c.best_effort);
  // Group 3 and person 1, that is g3 and Ben. It is set in each case, so the runs without zav also
  // show that it changes nothing there: a shared g3 is "Ben" with zav and Ben's Voice A without
  // it.
  model.system_connection = SystemConnectionCandidate{3, 1};
  auto receipt = batch_model_receipt(model, c.choices);
  // Both switches are set on the finished receipt because they belong to the receipt and not to
  // the model it is checked against.
  receipt.zav = c.zav;
  receipt.label_all_shared_mic_voices = c.label_all;
  const auto result = check_batch_model_verdict(script_evidence(), model, receipt);
  EXPECT_EQ(labels_of(result), c.labels);
  // A refusal has already been compared with the expected labels above, and there is nothing
  // further to read from it.
  if (!result) return;
  EXPECT_EQ(result->outcome, AttributionOutcome::Inferred);
  EXPECT_EQ(result->binding, script_evidence().binding);
  // zav takes precedence over the mode: ZavStrict and the best-effort zav case both expect the
  // same policy id.
  const auto policy = c.zav ? "teams-batch-zav-v1" : c.best_effort ? "teams-batch-model-v2" : "teams-batch-model-v1";
  for (const auto& assignment : result->assignments) {
    EXPECT_EQ(assignment.policy_id, policy);
    EXPECT_EQ(assignment.policy_digest, *summary::batch_model_policy_digest(policy));
    // The basis stays the same under all three policies; the policy id and its digest are what
    // tell them apart.
    EXPECT_EQ(assignment.basis, storage::AssignmentBasis::TeamsBatchModelV1);
  }
}

using L = std::vector<std::string>;
// Built from kVoice, which must be defined above it: objects at namespace scope in one source file
// are initialised in the order of their definitions.
const std::string kDanaA = "Dana" + kVoice + "A";
const std::string kDanaB = "Dana" + kVoice + "B";

// Voices are lettered per person by group start, then by group number. In
// StrictSharedVoicesByFirstWord g0 starts at 300 and g1 at 100, so g1 is A and g0 is B. In
// StrictEqualStartsByGroupNumber both start at 100 and g1 is A although g2 comes first in the
// choices. The malformed pseudonyms run in best-effort mode, where missing evidence is no ground
// for refusal, so the refusal must come from the pseudonym itself.
INSTANTIATE_TEST_SUITE_P(
    Rules, BatchModelVerdictTest,
    ::testing::Values(
        VerdictCase{"StrictNamesFromEvidenceAndExcerpts",
                    false,
                    {{"g0", kNone, {}}, {"g1", kName, "p0"}, {"g2", kName, "p1"}, {"g3", kName, "p3"}},
                    L{"", "Ana", "Ben", "Eve"}},
        VerdictCase{"InAnyOrder", false,
                    {{"g3", kName, "p3"}, {"g1", kName, "p0"}, {"g0", kNone, {}}, {"g2", kName, "p1"}},
                    L{"", "Ana", "Ben", "Eve"}},
        VerdictCase{"StrictMicrophoneRecordIsNoConnection", false,
                    {{"g0", kNone, {}}, {"g1", kShared, "p0"}, {"g2", kNone, {}}, {"g3", kNone, {}}}, std::nullopt},
        VerdictCase{"StrictOneNameTwice", false,
                    {{"g0", kName, "p2"}, {"g1", kName, "p2"}, {"g2", kNone, {}}, {"g3", kNone, {}}}, std::nullopt},
        VerdictCase{"StrictSharedVoicesByFirstWord", false,
                    {{"g0", kShared, "p2"}, {"g1", kShared, "p2"}, {"g2", kNone, {}}, {"g3", kNone, {}}},
                    L{kDanaB, kDanaA, "", ""}},
        VerdictCase{"StrictEqualStartsByGroupNumber", false,
                    {{"g0", kNone, {}}, {"g2", kShared, "p2"}, {"g1", kShared, "p2"}, {"g3", kNone, {}}},
                    L{"", kDanaA, kDanaB, ""}},
        VerdictCase{"StrictLoneSharedConnection", false,
                    {{"g0", kShared, "p2"}, {"g1", kNone, {}}, {"g2", kNone, {}}, {"g3", kNone, {}}}, std::nullopt},
        VerdictCase{"StrictNameWithoutEvidence", false,
                    {{"g0", kName, "p1"}, {"g1", kNone, {}}, {"g2", kNone, {}}, {"g3", kNone, {}}}, std::nullopt},
        VerdictCase{"LeadingZero", true, {{"g01", kNone, {}}, {"g1", kNone, {}}, {"g2", kNone, {}}, {"g3", kNone, {}}},
                    std::nullopt},
        VerdictCase{"Sign", true, {{"g0", kNone, {}}, {"g+1", kNone, {}}, {"g2", kNone, {}}, {"g3", kNone, {}}},
                    std::nullopt},
        VerdictCase{"TrailingSpace", true, {{"g0", kNone, {}}, {"g1 ", kNone, {}}, {"g2", kNone, {}}, {"g3", kNone, {}}},
                    std::nullopt},
        VerdictCase{"GroupOutOfRange", true, {{"g0", kNone, {}}, {"g1", kNone, {}}, {"g2", kNone, {}}, {"g4", kNone, {}}},
                    std::nullopt},
        VerdictCase{"UpperCaseLetter", true, {{"G0", kNone, {}}, {"g1", kNone, {}}, {"g2", kNone, {}}, {"g3", kNone, {}}},
                    std::nullopt},
        VerdictCase{"PersonOutOfRange", true,
                    {{"g0", kName, "p4"}, {"g1", kNone, {}}, {"g2", kNone, {}}, {"g3", kNone, {}}}, std::nullopt},
        VerdictCase{"UnresolvedWithAPerson", true,
                    {{"g0", kNone, "p0"}, {"g1", kNone, {}}, {"g2", kNone, {}}, {"g3", kNone, {}}}, std::nullopt},
        VerdictCase{"NameWithoutAPerson", true, {{"g0", kName, {}}, {"g1", kNone, {}}, {"g2", kNone, {}}, {"g3", kNone, {}}},
                    std::nullopt},
        VerdictCase{"OneGroupTwiceAnotherNever", true,
                    {{"g0", kNone, {}}, {"g1", kNone, {}}, {"g1", kNone, {}}, {"g3", kNone, {}}}, std::nullopt},
        VerdictCase{"OneChoiceTooFew", true, {{"g0", kNone, {}}, {"g1", kNone, {}}, {"g2", kNone, {}}}, std::nullopt},
        VerdictCase{"EveryGroupUnresolved", false,
                    {{"g0", kNone, {}}, {"g1", kNone, {}}, {"g2", kNone, {}}, {"g3", kNone, {}}}, L{"", "", "", ""}},
        VerdictCase{"BestEffortNamesWithoutEvidence", true,
                    {{"g0", kName, "p1"}, {"g1", kNone, {}}, {"g2", kNone, {}}, {"g3", kNone, {}}}, L{"Ben", "", "", ""}},
        VerdictCase{"BestEffortNameKeepsPlainLabel", true,
                    {{"g0", kName, "p2"}, {"g1", kShared, "p2"}, {"g2", kShared, "p2"}, {"g3", kNone, {}}},
                    L{"Dana", kDanaA, kDanaB, ""}},
        VerdictCase{"BestEffortLabelAllVoices", true,
                    {{"g0", kName, "p2"}, {"g1", kShared, "p2"}, {"g2", kShared, "p2"}, {"g3", kNone, {}}},
                    L{"Dana" + kVoice + "C", kDanaA, kDanaB, ""}, false, true},
        VerdictCase{"BestEffortTwoNamesBecomeVoices", true,
                    {{"g0", kName, "p2"}, {"g1", kName, "p2"}, {"g2", kNone, {}}, {"g3", kNone, {}}},
                    L{kDanaB, kDanaA, "", ""}},
        VerdictCase{"BestEffortLoneSharedConnection", true,
                    {{"g0", kNone, {}}, {"g1", kNone, {}}, {"g2", kNone, {}}, {"g3", kShared, "p1"}},
                    L{"", "", "", "Ben" + kVoice + "A"}},
        VerdictCase{"ZavSystemConnectionKeepsPlainName", true,
                    {{"g0", kNone, {}}, {"g1", kNone, {}}, {"g2", kNone, {}}, {"g3", kShared, "p1"}}, L{"", "", "", "Ben"},
                    true},
        VerdictCase{"ZavStrict", false,
                    {{"g0", kNone, {}}, {"g1", kName, "p0"}, {"g2", kNone, {}}, {"g3", kName, "p1"}}, L{"", "Ana", "", "Ben"},
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

// Fields copied from the model must still agree with it when the receipt is checked, while zav,
// the label switch and the candidates may differ.
TEST(BatchModelVerdictReceipt, MustMatchTheModel) {
  const auto model = hand_model(false);
  // A strict verdict that passes unchanged, so a refusal below can come from nothing but the one
  // altered field.
  const std::vector<storage::Choice> valid = {{"g0", kNone, {}}, {"g1", kName, "p0"}, {"g2", kNone, {}}, {"g3", kNone, {}}};
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(storage::ModelReceipt&);
    bool accepted;
  };
  // The digest case turns one of 64 e characters into f, which keeps the length and the hex form,
  // so the refusal rests on the comparison of the value and not on its shape.
  const Case cases[] = {
      {"as made", [](storage::ModelReceipt&) {}, true},
      {"digest", [](storage::ModelReceipt& r) { r.evidence_sha256[10] = 'f'; }, false},
      {"sourceAware", [](storage::ModelReceipt& r) { r.source_aware = true; }, false},
      {"useExcerpts", [](storage::ModelReceipt& r) { r.use_excerpts = true; }, false},
      {"preserveDuplicateRemoteActivity", [](storage::ModelReceipt& r) { r.preserve_duplicate_remote_activity = true; }, false},
      {"labels", [](storage::ModelReceipt& r) { r.labels = storage::Labels{}; }, false},
      {"zav", [](storage::ModelReceipt& r) { r.zav = true; }, true},
      {"labelAllSharedMicVoices", [](storage::ModelReceipt& r) { r.label_all_shared_mic_voices = true; }, true},
      {"candidates", [](storage::ModelReceipt& r) { r.candidates = {{"X", {}, "Y"}}; }, true},
  };
  for (const auto& c : cases) {
    // A new receipt for each case, so that the changes do not add up.
    auto receipt = batch_model_receipt(model, valid);
    c.change(receipt);
    EXPECT_EQ(check_batch_model_verdict(script_evidence(), model, receipt).has_value(), c.accepted) << c.name;
  }
}

// Best-effort mode is needed here, since Eve has no evidence on g0 and a strict check would refuse
// that name.
TEST(BatchModelVerdictReceipt, AssignmentsCarryTheirEvidence) {
  auto model = hand_model(true);
  const auto result = check_batch_model_verdict(
      script_evidence(), model,
      batch_model_receipt(model, {{"g0", kName, "p3"}, {"g1", kName, "p0"}, {"g2", kNone, {}}, {"g3", kNone, {}}}));
  ASSERT_TRUE(result);
  // Resolved groups get an assignment and the two unresolved ones get none, so index 0 is g0 and
  // index 1 is g1.
  ASSERT_EQ(result->assignments.size(), 2u);
  // With no evidence record for Eve on g0, the assignment takes the environment of the model and
  // carries an empty list of supports.
  EXPECT_EQ(result->assignments[0].compatibility, model.compatibility);
  EXPECT_TRUE(result->assignments[0].supports.empty());
  EXPECT_EQ(result->assignments[1].supports, model.groups[1].evidence.at(0).supports);

  // A record whose environment is no longer current refuses the whole verdict.
  model.groups[1].evidence.at(0).compatibility.clock_paths.clear();
  EXPECT_FALSE(check_batch_model_verdict(
      script_evidence(), model,
      batch_model_receipt(model, {{"g0", kName, "p3"}, {"g1", kName, "p0"}, {"g2", kNone, {}}, {"g3", kNone, {}}})));
}

// Best-effort mode lets 27 groups share one person without any evidence, which keeps the model
// down to starts and identities.
TEST(BatchModelVerdictReceipt, TheTwentySeventhVoiceIsAA) {
  BatchSpeakerModel model;
  model.evidence_sha256 = std::string(64, 'e');
  model.compatibility = current_key();
  model.options.best_effort = true;
  model.persons = {{"Dana", false}};
  std::vector<storage::Choice> choices;
  for (std::size_t g = 0; g < 27; ++g) {
    // The start equals the group index, so voice order and group order agree and labels->at(n) is
    // the voice with index n. Adding 100 keeps the speaker ids three digits wide, spk_100 to
    // spk_126, and so also in order as text.
    model.groups.push_back({{"attempt", "spk_" + std::to_string(100 + g)}, g, {}, {}});
    choices.push_back({"g" + std::to_string(g), kShared, "p0"});
  }
  const auto labels = labels_of(check_batch_model_verdict(script_evidence(), model, batch_model_receipt(model, choices)));
  ASSERT_TRUE(labels);
  // The characters are typed out here, so the expected text does not depend on the escaped bytes
  // in kVoice.
  EXPECT_EQ(labels->at(1), "Dana’s connection · Voice B");
  EXPECT_EQ(labels->at(25), "Dana’s connection · Voice Z");
  EXPECT_EQ(labels->at(26), "Dana’s connection · Voice AA");
}

TEST(BatchModelVerdictReceipt, PseudonymsAndVoiceLetters) {
  struct Pseudonym {
    std::string_view text;
    char letter;
    std::uint64_t bound;
    // An empty optional means rejected, which must stay distinct from 0, the valid result for
    // "g0".
    std::optional<std::uint64_t> number;
  };
  // The bound is exclusive: g12 is accepted below 13 and rejected below 12. The value
  // 18446744073709551616 is 2^64 and would wrap to 0, inside the bound, if overflow went
  // unnoticed. One less than UINT64_MAX is the largest number that any bound can admit.
  const Pseudonym pseudonyms[] = {
      {"g0", 'g', 1, 0},         {"g12", 'g', 13, 12}, {"g12", 'g', 12, {}}, {"g", 'g', 5, {}},
      {"g-1", 'g', 5, {}},       {"p3", 'g', 5, {}},   {"p00", 'p', 5, {}},  {"p18446744073709551616", 'p', UINT64_MAX, {}},
      {"p18446744073709551614", 'p', UINT64_MAX, 18446744073709551614ull},
  };
  for (const auto& p : pseudonyms) EXPECT_EQ(parse_pseudonym(p.text, p.letter, p.bound), p.number) << p.text;
  // The letters count without a zero digit: 26 single letters cover 0 to 25, 26 * 26 = 676 pairs
  // cover 26 to 701, and 702 is the first with three.
  const std::pair<std::size_t, std::string_view> letters[] = {{0, "A"},   {25, "Z"},   {26, "AA"},
                                                              {27, "AB"}, {701, "ZZ"}, {702, "AAA"}};
  for (const auto& [index, text] : letters) EXPECT_EQ(voice_letters(index), text) << index;
}

}  // namespace
}  // namespace batch_model_verdict_test
}  // namespace quorvil::attribution
