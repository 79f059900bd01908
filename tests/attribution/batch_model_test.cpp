// The batch speaker model of scripted meetings: its numbered roster with the candidates, the
// label rules, the statistics of its groups, the system connection of a two-connection
// meeting, a reviewed document with every switch on, and the model rebuilt from the receipt
// of a verdict on it.
#include <gtest/gtest.h>

#include <random>

#include "attribution/batch_model.h"
#include "attribution/evidence_document.h"
#include "core/text.h"
#include "support/golden_text.h"
#include "support/speaker_evidence_script.h"

namespace quorvil::attribution {
namespace batch_model_test {
namespace {

// Two alternating speakers with 500 ms of silence between turns, so no turn overlaps another. In
// the models built from it, Dana's spk_0 becomes group g0 and person p0, and Sam's spk_1 becomes
// g1 and p1; the literal indexes and pseudonyms in the tests below rest on that order.
testing::SpeakerScript two_person() {
  testing::SpeakerScript script;
  script.capture = observation::CaptureSource::Mix;
  script.duration = 12'000'000;
  script.self = "Dana Li";
  script.others = {"Sam Roe"};
  script.turns = {{"Dana Li", "spk_0", 500'000, 3'500'000, 8},
                  {"Sam Roe", "spk_1", 4'000'000, 7'500'000, 8},
                  {"Dana Li", "spk_0", 8'000'000, 9'500'000, 4},
                  {"Sam Roe", "spk_1", 10'000'000, 11'500'000, 4}};
  return script;
}

using EvidenceChange = std::function<void(ArchiveClockEvidence&)>;

// Edits the evidence in place and passes over scans whose result holds something other than a
// complete scan. The evidence must still have its clock, since it is dereferenced unchecked.
void each_scan(ArchiveClockEvidence& evidence, const std::function<void(JournalScan&, observation::CompleteScan&)>& change) {
  for (auto& scan : evidence.clock->scans) {
    if (auto* complete = std::get_if<observation::CompleteScan>(&scan.result)) change(scan, *complete);
  }
}

// Builds a change that adds the names to the participants of every complete scan, or of the first
// complete one only. Added people are inactive, so they lengthen the roster without seeming to
// speak.
EvidenceChange listing(std::vector<std::string> names, bool self = false, bool first_scan_only = false) {
  // Captures by copy because the returned function outlives the parameters. The flag below lives
  // inside the function, so each application of the change starts again at the first scan.
  return [=](ArchiveClockEvidence& evidence) {
    bool first = true;
    each_scan(evidence, [&](JournalScan&, observation::CompleteScan& scan) {
      // This leaves only the inner callback; each_scan still walks the remaining scans. The flag
      // falls at the first complete scan, so an incomplete one before it does not use up the turn.
      if (first_scan_only && !first) return;
      first = false;
      for (const auto& name : names) {
        scan.participants.push_back({name, observation::ParticipantActivity::Inactive, self, false});
      }
    });
  };
}

// Gives "Guest 0" up to "Guest count-1". With the script's two persons, 30 guests make exactly 32
// roster keys and 31 make 33.
std::vector<std::string> numbered(std::size_t count) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) names.push_back("Guest " + std::to_string(i));
  return names;
}

// Starts from fresh script evidence on each call, so no case sees another's changes. An empty
// change, written as nullptr in the tables, leaves the evidence as scripted.
std::optional<BatchSpeakerModel> model_of(const EvidenceChange& change, const BatchModelRequest& request) {
  auto evidence = testing::script_evidence(two_person());
  if (change) change(evidence);
  return build_batch_speaker_model(std::move(evidence), request);
}

// Keeps the model's person order, so comparisons check order as well as names. No model also gives
// an empty list, which is why the roster test compares has_value separately.
std::vector<std::string> person_labels(const std::optional<BatchSpeakerModel>& model) {
  std::vector<std::string> labels;
  if (model) {
    for (const auto& person : model->persons) labels.push_back(person.label + (person.local ? " (local)" : ""));
  }
  return labels;
}

// One row of the roster table. An absent labels value differs from an empty storage::Labels{}: two
// rows with the same scan change expect different rosters for that reason alone.
struct RosterCase {
  const char* name;
  EvidenceChange change;
  std::vector<storage::NamedCandidate> candidates;
  std::optional<std::vector<std::string>> persons;  // none: no model
  bool best_effort = false;
  std::optional<storage::Labels> labels = {};
};

const std::vector<std::string> kTwo = {"Dana Li (local)", "Sam Roe"};

// The script's two persons and more roster labels, in the byte order of their lower case.
std::vector<std::string> roster_with(const std::vector<std::string>& more) {
  std::vector<std::string> labels = kTwo;
  labels.insert(labels.end(), more.begin(), more.end());
  // The lower-case form serves only as the sort key; labels keep their spelling. The order is
  // textual, so "Guest 10" comes before "Guest 2", and all guests fall between Dana and Sam.
  std::ranges::sort(labels, {}, [](const std::string& label) { return core::to_lower_ascii(label); });
  return labels;
}

// Lee stands last although "lee" sorts before "sam roe": candidates follow the roster's persons
// instead of being merged into their order.
const std::vector<std::string> kTwoAndLee = {"Dana Li (local)", "Sam Roe", "Lee"};

TEST(BatchModelRoster, PersonsAndCandidates) {
  const std::vector<std::string> aliases8(8, "A"), aliases9(9, "A");
  // Limits come in pairs, one row at the edge and one past it: 32 and 33 keys, 8 and 9 aliases, 80
  // and 81 alias bytes. Candidates count toward the 32, so 30 guests, the two speakers and Lee
  // make 33 and give no model. An unacceptable candidate refuses the whole model; it is not just
  // left out. In the first scan "SAM ROE" repeats "Sam Roe" ignoring case, and Zed, seen only
  // there, is lost unless label overrides are given.
  const RosterCase cases[] = {
      {"the roster", nullptr, {}, kTwo},
      {"32 keys", listing(numbered(30)), {}, roster_with(numbered(30))},
      {"33 keys", listing(numbered(31)), {}, std::nullopt},
      {"no candidate past 32 persons", listing(numbered(30)), {{"Lee", {}, "Sam Roe"}}, std::nullopt},
      {"a candidate on a connection", nullptr, {{"  Lee ", {"L."}, "Sam Roe"}}, kTwoAndLee},
      {"a candidate named as a roster label", nullptr, {{"sam ROE", {}, "Sam Roe"}}, std::nullopt},
      {"a connection only equal ignoring case", nullptr, {{"Lee", {}, "sam roe"}}, std::nullopt},
      {"an invalid candidate name", nullptr, {{"Le\ne", {}, "Sam Roe"}}, std::nullopt},
      {"8 aliases", nullptr, {{"Lee", aliases8, "Sam Roe"}}, kTwoAndLee},
      {"9 aliases", nullptr, {{"Lee", aliases9, "Sam Roe"}}, std::nullopt},
      {"an alias of 80 bytes", nullptr, {{"Lee", {std::string(80, 'a')}, "Sam Roe"}}, kTwoAndLee},
      {"an alias of 81 bytes", nullptr, {{"Lee", {std::string(81, 'a')}, "Sam Roe"}}, std::nullopt},
      {"an empty alias", nullptr, {{"Lee", {""}, "Sam Roe"}}, std::nullopt},
      {"a scan listing a label twice", listing({"Zed", "SAM ROE"}, false, true), {}, kTwo},
      {"the same scan with label overrides", listing({"Zed", "SAM ROE"}, false, true), {}, roster_with({"Zed"}), false,
       storage::Labels{}},
      {"the video suffix with best effort", listing({"Zed, video is on", ", video is on"}), {}, roster_with({"Zed"}), true},
      {"the video suffix kept otherwise", listing({"Zed, video is on"}), {}, roster_with({"Zed, video is on"})},
      {"me and you", listing({"ME", " you "}, false, true), {}, kTwo},
      {"two local labels", listing({"Other"}, true), {}, std::nullopt},
      {"an override renames a remote label", nullptr, {}, std::vector<std::string>{"Dana Li (local)", "Samuel"}, false,
       storage::Labels{{}, {{"sam roe", "Samuel"}}, false}},
  };
  for (const auto& c : cases) {
    BatchModelRequest request;
    request.options.best_effort = c.best_effort;
    request.candidates = c.candidates;
    request.labels = c.labels;
    const auto model = model_of(c.change, request);
    EXPECT_EQ(model.has_value(), c.persons.has_value()) << c.name;
    // Both sides are tested before being dereferenced, so a mismatch is reported under its case
    // name and the remaining rows still run.
    if (c.persons && model) {
      EXPECT_EQ(person_labels(model), *c.persons) << c.name;
    }
  }
}

TEST(BatchModelStatistics, MillisecondsAndSystemConnection) {
  // Rounds up to whole milliseconds: 1000 stays 1 and 1001 gives 2. The largest value guards
  // against adding 999 before dividing, which would wrap around to a tiny result.
  const std::pair<std::uint64_t, std::uint64_t> rounded[] = {{0, 0}, {1, 1}, {999, 1}, {1000, 1}, {1001, 2},
                                                             {UINT64_MAX, UINT64_MAX / 1000 + 1}};
  for (const auto& [us, ms] : rounded) EXPECT_EQ(ceil_ms(us), ms) << us;
  struct Connection {
    bool two_connections, source_aware;
    std::uint64_t speech_us, loopback_us;
    bool entries, candidate;
  };
  // The loopback must carry more than half of the speech: 5'000'000 of 10'000'000 fails, while
  // 5'000'001 of 10'000'001 passes. The last three rows keep a passing share and change one flag
  // each, showing that a single connection, no source awareness or existing entries each rule the
  // candidate out.
  const Connection connections[] = {{true, true, 10'000'000, 6'000'000, false, true},
                                    {true, true, 10'000'000, 5'000'000, false, false},
                                    {true, true, 10'000'001, 5'000'001, false, true},
                                    {true, false, 10'000'000, 6'000'000, false, false},
                                    {false, true, 10'000'000, 6'000'000, false, false},
                                    {true, true, 10'000'000, 6'000'000, true, false}};
  for (const auto& c : connections) {
    EXPECT_EQ(is_system_connection_candidate(c.two_connections, c.source_aware, c.speech_us, c.loopback_us, c.entries),
              c.candidate)
        << c.loopback_us;
  }
}

TEST(BatchModelStatistics, MicrophoneWithoutLoopback) {
  auto evidence = testing::script_evidence(two_person());
  // One interval serves both inputs, because the cases differ only in which input has an interval
  // in a span, not in its numbers.
  const observation::ClockInterval clock{1, 0, 0, 1};
  // 16 frames a millisecond: 0-100 ms microphone only, 100-200 ms both inputs, 200-300 ms
  // microphone only, 300-400 ms loopback only.
  evidence.clock->spans = {{0, 1600, clock, std::nullopt}, {1600, 1600, clock, clock}, {3200, 1600, clock, std::nullopt},
                           {4800, 1600, std::nullopt, clock}};
  const storage::SpeakerIdentity group{std::string(testing::kScriptAttempt), "x"};
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> words;  // microseconds
    std::uint64_t ms;
  };
  // Only the union of a group's words counts, and only where the microphone runs without loopback.
  // Words at 25-75 and 0-50 ms, given out of order, cover 0-75 and give 75, not 100. A word at
  // 50-250 ms loses the middle span, where both inputs run, and keeps 50 + 50 = 100.
  const Case cases[] = {
      {"one word", {{10'000, 60'000}}, 50},
      {"overlapping words count once", {{25'000, 75'000}, {0, 50'000}}, 75},
      {"a word inside another", {{0, 90'000}, {10'000, 20'000}}, 90},
      {"both inputs add nothing", {{120'000, 180'000}}, 0},
      {"across spans", {{50'000, 250'000}}, 100},
      {"loopback only adds nothing", {{300'000, 400'000}}, 0},
      {"empty and reversed words are skipped", {{40'000, 40'000}, {60'000, 20'000}}, 0},
      {"rounded down", {{0, 1'100}}, 1},
  };
  for (const auto& c : cases) {
    evidence.words.clear();
    // The ordinal is read before the word is added, so ordinals run from 0 in each case.
    for (const auto& [start, end] : c.words) evidence.words.push_back({group, evidence.words.size(), start, end});
    EXPECT_EQ(microphone_without_loopback_ms(evidence, group), c.ms) << c.name;
  }
  // The last case's word is still there and gave 1 ms, so the 0 below comes from the missing clock
  // alone.
  evidence.clock.reset();
  EXPECT_EQ(microphone_without_loopback_ms(evidence, group), 0u);
}

// Turns on every switch; whether there are word texts stays the caller's choice, because they are
// a separate part of the request.
BatchModelRequest every_option(std::optional<std::vector<WordText>> texts) {
  BatchModelRequest request;
  request.options = every_batch_model_option();
  request.word_texts = std::move(texts);
  return request;
}

EvidenceDocument document_of(const BatchSpeakerModel& model) { return EvidenceDocument::parse(model.document); }

// With Sam inactive in every complete scan, roster activity cannot point to him, and the system
// connection is what links his group g1 to p1.
TEST(BatchModelGroups, SamHeardOnlyThroughTheSystemOutputIsTheRemoteConnection) {
  const auto inactive_sam = [](ArchiveClockEvidence& evidence) {
    each_scan(evidence, [](JournalScan&, observation::CompleteScan& scan) {
      for (auto& participant : scan.participants) {
        if (participant.name == "Sam Roe") participant.activity = observation::ParticipantActivity::Inactive;
      }
    });
  };
  const auto model = model_of(inactive_sam, every_option(std::nullopt));
  ASSERT_TRUE(model);
  const auto document = document_of(*model);
  EXPECT_EQ(document["groups"][1]["systemConnectionCandidate"], "p1");
  // The key is present with a null value here, whereas Dana's group below lacks its key
  // altogether; readers of the document must tell the two apart.
  EXPECT_TRUE(document["groups"][1]["local"].is_null());
  EXPECT_EQ(model->system_connection, (SystemConnectionCandidate{1, 1}));
  EXPECT_FALSE(document["groups"][0].contains("systemConnectionCandidate"));
}

// The surface changes at 6 s, inside Sam's turn from 4 to 7.5 s, so the same person is seen
// speaking on both surfaces.
TEST(BatchModelGroups, APersonUnderTwoContextsIsListedOncePerContext) {
  const auto second_surface = [](ArchiveClockEvidence& evidence) {
    each_scan(evidence, [](JournalScan& journal, observation::CompleteScan& scan) {
      if (journal.start >= 6'000'000) scan.surface = 2;
    });
  };
  for (bool timing_contexts : {true, false}) {
    BatchModelRequest request;
    request.options.timing_contexts = timing_contexts;
    const auto model = model_of(second_surface, request);
    ASSERT_TRUE(model);
    const auto remote = document_of(*model)["groups"][1]["remote"];
    // Asserted, not just expected, because the second entry is indexed below. With timing contexts
    // off, the two sightings merge into one entry that has no context key.
    ASSERT_EQ(remote.size(), timing_contexts ? 2u : 1u) << remote.dump();
    EXPECT_EQ(remote[0]["person"], "p1");
    EXPECT_EQ(remote[0].contains("context"), timing_contexts);
    if (timing_contexts) {
      EXPECT_NE(remote[0]["context"], remote[1]["context"]);
    }
  }
}

TEST(BatchModelGroups, OneToThirtyTwoGroups) {
  for (std::size_t groups : {32u, 33u}) {
    auto script = two_person();
    script.turns.clear();
    for (std::size_t g = 0; g < groups; ++g) {
      // Numbering from 100 keeps the labels equally long, so text order matches turn order. Turns
      // of 250 ms start 300 ms apart; the 33rd ends at 9.85 s, within the 12 s meeting, so only
      // the group count separates the two runs.
      script.turns.push_back({"Sam Roe", "spk_" + std::to_string(100 + g), g * 300'000, g * 300'000 + 250'000, 2});
    }
    EXPECT_EQ(build_batch_speaker_model(testing::script_evidence(script), {}).has_value(), groups == 32) << groups;
  }
  // No words means no groups, and so no model. The evidence is then rebuilt, leaving the locale as
  // the only thing wrong in the second check.
  auto evidence = testing::script_evidence(two_person());
  evidence.words.clear();
  EXPECT_FALSE(build_batch_speaker_model(evidence, {}));
  evidence = testing::script_evidence(two_person());
  evidence.clock->selector_locale = "english";
  EXPECT_FALSE(build_batch_speaker_model(evidence, {}));
}

// Dana introduces herself and asks Sam, who answers.
std::vector<WordText> named_texts(const ArchiveClockEvidence& evidence) {
  // Each word gets a placeholder text under its own ordinal, and two are then replaced. At least
  // eight words are needed; index 7 is the last word of Dana's first turn, just before Sam speaks.
  std::vector<WordText> texts;
  for (const auto& word : evidence.words) texts.push_back({"w" + std::to_string(word.ordinal), word.ordinal});
  texts[0].text = "I am Dana Li";
  texts[7].text = "Sam Roe?";
  return texts;
}

TEST(BatchModelGroups, EveryOptionDocumentAsReviewed) {
  const auto evidence = testing::script_evidence(two_person());
  BatchModelRequest request = every_option(named_texts(evidence));
  request.candidates = {{"Lee", {"Leo"}, "Sam Roe"}};
  const auto model = build_batch_speaker_model(evidence, request);
  ASSERT_TRUE(model);
  // The digest is appended to the document, so the reviewed file pins both.
  const auto text = document_of(*model).dump(2) + "\n" + model->evidence_sha256 + "\n";
  EXPECT_EQ(text, testing::golden_text("speaker_attribution/batch_model_every_option.json", text));
  EXPECT_EQ(model->groups[0].named_persons, (std::set<std::uint64_t>{0, 1}));
  // Both names are spoken in Dana's first turn, yet Sam's group lists both persons too: the set is
  // not limited to a group's own words. Lee is a candidate but is never spoken of, so he is
  // absent.
  EXPECT_EQ(model->groups[1].named_persons, (std::set<std::uint64_t>{0, 1}));
  // Building again from the same input must give an equal model; a replay relies on this to reach
  // the same digest.
  EXPECT_EQ(build_batch_speaker_model(evidence, request), model);
}

// The automatic naming's road and the replay's: a model, a verdict on it, the receipt of both,
// and the model rebuilt from the receipt give the same attribution.
TEST(BatchModelGroups, RoundTripThroughTheReceipt) {
  const auto evidence = testing::script_evidence(two_person());
  BatchModelRequest request = every_option(named_texts(evidence));
  // The override maps Sam to his own spelling, so labels take part in the round trip without
  // changing the expected name.
  request.labels = storage::Labels{{}, {{"sam roe", "Sam Roe"}}, false};
  const auto model = build_batch_speaker_model(evidence, request);
  ASSERT_TRUE(model);
  storage::ModelReceipt receipt;
  // The receipt must repeat the model's digest and its switches, or the verdict is refused.
  // Pseudonyms count from zero, so g1 with p1 names the second group as the second person.
  receipt.evidence_sha256 = model->evidence_sha256;
  receipt.use_excerpts = true;
  receipt.best_effort = receipt.timing_contexts = receipt.case_insensitive_aliases = receipt.source_aware = true;
  receipt.independent_local_identity = receipt.preserve_partial_evidence = true;
  receipt.preserve_duplicate_remote_activity = true;
  receipt.labels = request.labels;
  receipt.verdict.assignments = {{"g0", storage::ChoiceKind::Name, "p0"}, {"g1", storage::ChoiceKind::Name, "p1"}};
  const auto first = check_batch_model_verdict(evidence, *model, receipt);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->assignments.size(), 2u);
  EXPECT_EQ(first->assignments[0].name, "Dana Li");
  EXPECT_EQ(first->assignments[1].name, "Sam Roe");

  // The receipt supplies switches and labels, but the word texts have to be passed in beside it.
  const auto rebuilt = build_batch_speaker_model(evidence, batch_model_request(receipt, named_texts(evidence)));
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(check_batch_model_verdict(evidence, *rebuilt, receipt), first);
  // Without the word texts the excerpts are gone, and with them the digest.
  EXPECT_FALSE(check_batch_model_verdict(evidence, *build_batch_speaker_model(evidence, batch_model_request(receipt, std::nullopt)),
                                         receipt));
}

// Random verdicts and receipts against one model never crash, and what is accepted names
// every group once with canonical pseudonyms under the model's own digest and switches.
TEST(BatchModelGroups, RandomVerdictsAcceptedOnlyWhenValid) {
  const auto evidence = testing::script_evidence(two_person());
  const auto model = build_batch_speaker_model(evidence, every_option(named_texts(evidence)));
  ASSERT_TRUE(model);
  // Only g0 and g1 exist. The others are near misses that a lenient number parser might take for
  // them: a leading zero, a capital, a plus sign, a trailing space, no digits, or an index out of
  // range. The persons follow the same pattern.
  const std::vector<std::string> groups = {"g0", "g1", "g2", "g01", "G1", "g+1", "g", "g1 ", ""};
  const std::vector<std::optional<std::string>> persons = {"p0", "p1", "p2", "p00", "P1", "p", std::nullopt};
  // The fixed seed and plain remainders, in place of library distributions, repeat the same rounds
  // on every run.
  std::mt19937_64 random(58);
  const auto pick = [&](const auto& list) { return list[random() % list.size()]; };
  std::size_t accepted = 0;
  for (int round = 0; round < 400; ++round) {
    storage::ModelReceipt receipt;
    // Most fields are right most of the time, since fully random receipts would almost never be
    // accepted and the checks below would seldom run.
    receipt.evidence_sha256 = random() % 8 ? model->evidence_sha256 : std::string(64, '0');
    receipt.use_excerpts = random() % 8 != 0;
    receipt.best_effort = receipt.timing_contexts = receipt.case_insensitive_aliases = true;
    receipt.source_aware = receipt.independent_local_identity = receipt.preserve_partial_evidence = true;
    receipt.preserve_duplicate_remote_activity = random() % 8 != 0;
    receipt.zav = random() % 2;
    receipt.label_all_shared_mic_voices = random() % 2;
    // Seven rounds in eight carry the two assignments the model needs; the others carry 0 to 3.
    const std::size_t count = random() % 8 ? 2 : random() % 4;
    for (std::size_t i = 0; i < count; ++i) {
      receipt.verdict.assignments.push_back(
          {random() % 3 ? "g" + std::to_string(i) : pick(groups), static_cast<storage::ChoiceKind>(random() % 3),
           pick(persons)});
    }
    const auto result = check_batch_model_verdict(evidence, *model, receipt);
    if (!result) continue;
    ++accepted;
    EXPECT_EQ(receipt.evidence_sha256, model->evidence_sha256);
    EXPECT_EQ(batch_model_options(receipt), model->options);
    std::set<std::string> named;
    for (const auto& choice : receipt.verdict.assignments) {
      named.insert(choice.group);
      // A person is present exactly when the choice is not unresolved; either mismatch must have
      // been refused.
      EXPECT_EQ(choice.kind == storage::ChoiceKind::Unresolved, !choice.person);
      if (choice.person) {
        EXPECT_TRUE(*choice.person == "p0" || *choice.person == "p1");
      }
    }
    EXPECT_EQ(named, (std::set<std::string>{"g0", "g1"}));
    EXPECT_EQ(result->groups.size(), 2u);
  }
  // Without this the test would pass even if every verdict were refused and nothing in the loop
  // had been checked.
  EXPECT_GT(accepted, 0u);
}

}  // namespace
}  // namespace batch_model_test
}  // namespace quorvil::attribution
