// The batch-timeline group verdicts at each bound of their qualification and one unit past
// it, under the three versions: group evidence as the timeline would report it, over the
// scans and words of a scripted meeting.
#include "attribution/batch_verdicts.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/speaker_evidence_script.h"

namespace quorvil::attribution {
namespace batch_verdicts_test {
namespace {

// Everything a row may alter before the decision is made. The parts are plain values, so a row can
// replace the scores or add words without touching another row.
struct VerdictSetup {
  ArchiveClockEvidence evidence;
  RosterTimeline timeline;
  BatchSources sources;
  std::vector<GroupTimelineEvidence> scores;
};

// Uses the attempt of the scripted meeting, so that words, scores and proofs made for one group
// name meet under the same identity.
storage::SpeakerIdentity id(const std::string& group) { return {std::string(testing::kScriptAttempt), group}; }

// The context must be one that base_setup registers, c1 or c2. It matters under version 1: "dana"
// with 400'000 beside "Dana" with 2'000'000 is harmless in the same context but a conflict through
// c2, although the amounts are equal.
CandidateSupport candidate(std::string name, std::uint64_t supported, std::string context = "c1") {
  return {std::move(name), std::move(context), {{1, {2}}, {3, {4}}}, supported, 1};
}

// The total is given on its own and not summed from the candidates, so a row can set the share
// freely: 1'050'000 of 1'500'000 is exactly 70 percent, and a total of 1'500'001 falls below it.
GroupTimelineEvidence score(const std::string& group, std::uint64_t total, std::vector<CandidateSupport> candidates,
                            std::uint64_t conflicting = 0, std::uint64_t unknown = 0) {
  return {id(group), std::move(candidates), total, conflicting, unknown, {}};
}

// Adds a word of the group of `us` microseconds, with the local name the source stage proved.
void local_word(VerdictSetup& setup, const std::string& group, std::uint64_t start, std::uint64_t us, const std::string& name) {
  // Read before the push, so the first word gets 9000 and each further one a new number. The
  // offset keeps these ordinals clear of the small ones that same_name_groups uses, as word_names
  // is keyed by ordinal.
  const std::uint64_t ordinal = 9000 + setup.evidence.words.size();
  setup.evidence.words.push_back({id(group), ordinal, start, start + us});
  setup.sources.inferred.word_names[ordinal] = name;
}

// Stands in for the result of the source stage. The proven time and the number of supports are
// separate arguments because version 2 tests each of them: 400'000 us passes with two supports and
// fails with one.
void local_proof(VerdictSetup& setup, const std::string& group, std::uint64_t proven, std::size_t supports) {
  LocalSpeakerProof proof;
  proof.name = "Dana Li";
  proof.proven_us = proven;
  // The compatibility of the scripted meeting, so that an assignment made from this proof can pass
  // the check for a current binding at the end of the test.
  proof.compatibility = setup.timeline.compatibility.begin()->second;
  for (std::size_t i = 0; i < supports; ++i) proof.supports.push_back({i, {i}});
  // Keyed by identity, so a second proof for the same group replaces the first.
  setup.sources.inferred.local_proofs[id(group)] = proof;
}

// The starting point of each row: the scans of a real script, no words, no scores and two
// registered contexts.
VerdictSetup base_setup() {
  testing::SpeakerScript script;
  script.self = "Dana Li";
  script.others = {"Sam Roe"};
  script.turns = {{"Sam Roe", "spk_1", 1'000'000, 4'000'000}};
  VerdictSetup setup{testing::script_evidence(script), {}, {}, {}};
  // The scripted words would add speech that no row asked for. Rows add their own through
  // local_word or same_name_groups.
  setup.evidence.words.clear();
  auto timeline = build_roster_timeline(setup.evidence, TimelineMode::PairedPolls, false, false);
  const auto key = timeline->compatibility.begin()->second;
  // Both contexts get the same key, so c1 and c2 differ in name alone and a different verdict can
  // come only from the context being another one.
  setup.timeline.compatibility = {{"c1", key}, {"c2", key}};
  return setup;
}

// "<group>=<name>" ("+source" for a name of the source-inference policy) or "<group> <reason>".
std::string rendered(const std::vector<GroupVerdict>& verdicts) {
  std::string out;
  for (const auto& verdict : verdicts) {
    if (!out.empty()) out += "; ";
    out += verdict.identity.provider_speaker_id;
    if (!verdict.resolved()) {
      out += " " + std::string(fallback_reason_name(verdict.reason));
      continue;
    }
    out += "=" + verdict.assignment->name;
    // Depends on the order of the enum: the source-inference bases must come no later than
    // TeamsSourceInferenceV3 and the batch-timeline ones after it. A version 2 name from a local
    // proof has no "+source", which shows that it is not issued under the source-inference policy.
    if (verdict.assignment->basis <= storage::AssignmentBasis::TeamsSourceInferenceV3) out += "+source";
  }
  return out;
}

// One scenario under one version. The expected text holds the verdicts of all its groups unless
// head_only is set.
struct Row {
  const char* name;
  int version;
  std::function<void(VerdictSetup&)> setup;
  std::string expected;
  bool head_only = false;  // compare only the start of the rendering
};

// Each group is fully supported, 2'000'000 of 2'000'000, so the groups qualify on their own and
// the verdict turns on the shared name alone.
void same_name_groups(VerdictSetup& setup, std::size_t count, bool two_contexts) {
  for (std::size_t i = 0; i < count; ++i) {
    // Two digits keep the names in number order as text, g02 before g10, for up to 100 groups.
    const std::string group = (i < 10 ? "g0" : "g") + std::to_string(i);
    // With two_contexts, the second group alone moves to c2. That one difference turns connection
    // voices into competing groups under version 1.
    setup.scores.push_back(score(group, 2'000'000, {candidate("Sam Roe", 2'000'000, two_contexts && i == 1 ? "c2" : "c1")}));
    // Later groups speak first: the voices follow the first words.
    setup.evidence.words.push_back({id(group), i, (count - i) * 1'000'000, (count - i) * 1'000'000 + 100});
  }
}

TEST(BatchVerdictsTest, BoundsUnderEachVersion) {
  const std::string self_rescue_name = "Dana Li";
  // The group has no timeline candidate, so the name can come only from the source-inference
  // assignment. Versions 0 and 1 accept it, version 1 refuses it at a single microsecond of
  // conflicting time, and version 2 does not use it at all.
  auto rescue = [&](VerdictSetup& s, std::uint64_t conflicting) {
    s.scores = {score("g0", 2'000'000, {}, conflicting)};
    storage::AutomaticAssignment assignment;
    assignment.identity = id("g0");
    assignment.name = self_rescue_name;
    assignment.basis = storage::AssignmentBasis::TeamsSourceInferenceV2;
    s.sources.rescue = {assignment};
  };
  // Rows come mostly in pairs, one at a bound and one a unit past it, with the other bounds kept
  // satisfied. Under version 0 a rival of 300'000 and 200'000 of conflict make 500'000, which is
  // refused; that is exactly 10 percent of 5'000'000, a share still allowed, so the absolute limit
  // decides. With a total of 2'000'000, a rival of 200'001 is far below that limit, so there the
  // share decides.
  const Row rows[] = {
      {"v0: a best of exactly 1000000 us", 0, [](VerdictSetup& s) { s.scores = {score("g0", 1'000'000, {candidate("Sam Roe", 1'000'000)})}; },
       "g0=Sam Roe"},
      {"v0: 999999 us", 0, [](VerdictSetup& s) { s.scores = {score("g0", 999'999, {candidate("Sam Roe", 999'999)})}; },
       "g0 insufficient_support"},
      {"v0: exactly 70 percent", 0, [](VerdictSetup& s) { s.scores = {score("g0", 1'500'000, {candidate("Sam Roe", 1'050'000)})}; },
       "g0=Sam Roe"},
      {"v0: below 70 percent", 0, [](VerdictSetup& s) { s.scores = {score("g0", 1'500'001, {candidate("Sam Roe", 1'050'000)})}; },
       "g0 insufficient_support"},
      {"v0: rivals and conflicting time of exactly 500000 us", 0,
       [](VerdictSetup& s) { s.scores = {score("g0", 5'000'000, {candidate("Sam Roe", 4'500'000), candidate("Lee Poe", 300'000)}, 200'000)}; },
       "g0 conflicting_names"},
      {"v0: 499999 us", 0,
       [](VerdictSetup& s) { s.scores = {score("g0", 5'000'000, {candidate("Sam Roe", 4'500'000), candidate("Lee Poe", 300'000)}, 199'999)}; },
       "g0=Sam Roe"},
      {"v0: a rival of exactly 10 percent", 0,
       [](VerdictSetup& s) { s.scores = {score("g0", 2'000'000, {candidate("Sam Roe", 1'800'000), candidate("Lee Poe", 200'000)})}; },
       "g0=Sam Roe"},
      {"v0: above 10 percent", 0,
       [](VerdictSetup& s) { s.scores = {score("g0", 2'000'000, {candidate("Sam Roe", 1'800'000), candidate("Lee Poe", 200'001)})}; },
       "g0 conflicting_names"},
      {"v0: 500000 us the local speaker proved, supported or not", 0,
       [](VerdictSetup& s) {
         // The local word is 5 percent of the total, within the permitted share, so the refusal
         // comes from the absolute limit of 500'000. Dana is no candidate of the timeline here;
         // her proven time counts as opposition all the same.
         s.scores = {score("g0", 10'000'000, {candidate("Sam Roe", 9'000'000)})};
         local_word(s, "g0", 0, 500'000, "Dana Li");
       },
       "g0 conflicting_names"},
      {"v0: 499999 us", 0,
       [](VerdictSetup& s) {
         s.scores = {score("g0", 10'000'000, {candidate("Sam Roe", 9'000'000)})};
         local_word(s, "g0", 0, 499'999, "Dana Li");
       },
       "g0=Sam Roe"},
      {"v0: any two groups with one name compete", 0, [](VerdictSetup& s) { same_name_groups(s, 2, false); },
       "g00 competing_groups; g01 competing_groups"},
      {"v0: the self-speech rescue", 0, [&](VerdictSetup& s) { rescue(s, 0); }, "g0=Dana Li+source"},
      {"v1: exactly 20 percent", 1, [](VerdictSetup& s) { s.scores = {score("g0", 5'000'000, {candidate("Sam Roe", 1'000'000)})}; },
       "g0=Sam Roe"},
      {"v1: below 20 percent", 1, [](VerdictSetup& s) { s.scores = {score("g0", 5'000'001, {candidate("Sam Roe", 1'000'000)})}; },
       "g0 insufficient_support"},
      {"v1: Dana and dana through two contexts", 1,
       [](VerdictSetup& s) { s.scores = {score("g0", 2'500'000, {candidate("Dana", 2'000'000), candidate("dana", 400'000, "c2")})}; },
       "g0 conflicting_names"},
      {"v1: Dana and dana through one context", 1,
       [](VerdictSetup& s) { s.scores = {score("g0", 2'500'000, {candidate("Dana", 2'000'000), candidate("dana", 400'000)})}; },
       "g0=Dana"},
      {"v1: exactly twice the opposition", 1,
       [](VerdictSetup& s) { s.scores = {score("g0", 1'500'000, {candidate("Sam Roe", 1'000'000)}, 500'000)}; }, "g0=Sam Roe"},
      {"v1: less than twice", 1,
       [](VerdictSetup& s) { s.scores = {score("g0", 1'500'000, {candidate("Sam Roe", 1'000'000)}, 500'001)}; },
       "g0 conflicting_names"},
      {"v1: the local speaker's uncovered words count up to the unknown time", 1,
       [](VerdictSetup& s) {
         // Of the 900'000 us of local speech at most the unknown 500'000 can count, and twice that
         // is 1'000'000, which the support just reaches.
         s.scores = {score("g0", 3'000'000, {candidate("Sam Roe", 1'000'000)}, 0, 500'000)};
         local_word(s, "g0", 0, 900'000, "Dana Li");
       },
       "g0=Sam Roe"},
      {"v1: and past it", 1,
       [](VerdictSetup& s) {
         // One more unknown microsecond raises the opposition to 500'001; its double, 1'000'002,
         // exceeds the support of 1'000'000.
         s.scores = {score("g0", 3'000'000, {candidate("Sam Roe", 1'000'000)}, 0, 500'001)};
         local_word(s, "g0", 0, 900'000, "Dana Li");
       },
       "g0 conflicting_names"},
      {"v1: three groups on one name and context become voices by first word", 1,
       [](VerdictSetup& s) { same_name_groups(s, 3, false); },
       "g00=Sam Roe\xE2\x80\x99s connection \xC2\xB7 Voice C; g01=Sam Roe\xE2\x80\x99s connection \xC2\xB7 Voice B; "
       "g02=Sam Roe\xE2\x80\x99s connection \xC2\xB7 Voice A"},
      {"v2: a 27th voice", 2, [](VerdictSetup& s) { same_name_groups(s, 27, false); },
       "g00=Sam Roe\xE2\x80\x99s connection \xC2\xB7 Voice AA; g01=Sam Roe\xE2\x80\x99s connection \xC2\xB7 Voice Z", true},
      {"v1: one name through two contexts", 1, [](VerdictSetup& s) { same_name_groups(s, 2, true); },
       "g00 competing_groups; g01 competing_groups"},
      {"v1: the self-speech rescue", 1, [&](VerdictSetup& s) { rescue(s, 0); }, "g0=Dana Li+source"},
      {"v1: no rescue with conflicting time", 1, [&](VerdictSetup& s) { rescue(s, 1); }, "g0 insufficient_support"},
      {"v2: no self-speech rescue", 2, [&](VerdictSetup& s) { rescue(s, 0); }, "g0 insufficient_support"},
      {"v2: a local proof of exactly 400000 us, 25 percent and twice the opposition", 2,
       [](VerdictSetup& s) {
         // Three bounds are met exactly: 400'000 is the least proven time, a quarter of 1'600'000,
         // and twice the 200'000 of loopback.
         s.scores = {score("g0", 1'600'000, {})};
         local_proof(s, "g0", 400'000, 2);
         s.sources.inferred.loopback_us[id("g0")] = 200'000;
       },
       "g0=Dana Li"},
      {"v2: one supporting word is never enough", 2,
       [](VerdictSetup& s) {
         // The same time and share as in the row above and no opposition, so the number of
         // supports is the sole reason for the refusal.
         s.scores = {score("g0", 1'600'000, {})};
         local_proof(s, "g0", 400'000, 1);
       },
       "g0 insufficient_support"},
      {"v2: 399999 us", 2,
       [](VerdictSetup& s) {
         // The total is 4 * 399'999, which keeps the share at exactly 25 percent and leaves the
         // missing microsecond as the cause.
         s.scores = {score("g0", 1'599'996, {})};
         local_proof(s, "g0", 399'999, 2);
       },
       "g0 insufficient_support"},
      {"v2: below 25 percent", 2,
       [](VerdictSetup& s) {
         // A quarter of 1'600'001 is just over 400'000, so the share fails while the minimum time
         // holds.
         s.scores = {score("g0", 1'600'001, {})};
         local_proof(s, "g0", 400'000, 2);
       },
       "g0 insufficient_support"},
      {"v2: less than twice the opposition", 2,
       [](VerdictSetup& s) {
         // Twice 200'001 is 400'002, more than the proven 400'000.
         s.scores = {score("g0", 1'600'000, {})};
         local_proof(s, "g0", 400'000, 2);
         s.sources.inferred.loopback_us[id("g0")] = 200'001;
       },
       "g0 insufficient_support"},
      {"v2: an inferred name another group holds competes; the timeline's name stays", 2,
       [](VerdictSetup& s) {
         // Both groups qualify as Dana Li on their own. The conflict is settled in favour of g1,
         // named from the timeline, and not by withdrawing both as between two timeline names.
         s.scores = {score("g0", 1'600'000, {}), score("g1", 2'000'000, {candidate("Dana Li", 2'000'000)})};
         local_proof(s, "g0", 1'600'000, 2);
       },
       "g0 competing_groups; g1=Dana Li"},
  };
  for (const auto& row : rows) {
    // Made anew for each row, since the rows write into it.
    auto setup = base_setup();
    row.setup(setup);
    // Versions count from 0 and policy numbers from 1, so version 2 is decided under policy 3.
    const auto policy = *summary::batch_timeline_policy(row.version + 1);
    const BatchRun run{setup.evidence, policy, row.version, setup.timeline, setup.sources};
    const auto verdicts = decide_batch_groups(run, setup.scores);
    const auto text = rendered(verdicts);
    // Used for the row with 27 groups. The first two verdicts are enough: g00 speaks last and is
    // voice 27, AA, and g01 is voice 26, Z.
    if (row.head_only) {
      EXPECT_TRUE(text.starts_with(row.expected)) << row.name << ": " << text;
    } else {
      EXPECT_EQ(text, row.expected) << row.name;
    }
    for (const auto& verdict : verdicts) {
      // Names taken over from the source-inference rescue have an earlier basis and are bound to
      // that policy, so this check leaves them out.
      if (verdict.resolved() && verdict.assignment->basis >= storage::AssignmentBasis::TeamsBatchTimelineV1) {
        EXPECT_TRUE(summary::is_current_batch_timeline_binding(*verdict.assignment)) << row.name;
      }
    }
  }
}

}  // namespace
}  // namespace batch_verdicts_test
}  // namespace quorvil::attribution
