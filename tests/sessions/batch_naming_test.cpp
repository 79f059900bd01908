// The automatic naming of a batch commit: when the namer is asked, how its outcome is
// reconciled with the engine's own names, and what the commit stores of it (the names with
// their provenance, a manual name kept, the revision that only grows).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "sessions/batch_naming_step.h"
#include "sessions/session_manager.h"
#include "sessions/batch_naming_fixture.h"
#include "storage/speaker_names.h"
#include "support/run_task.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;
using speaker_evidence::NamingResult;
using testing::run;
using namespace naming_testing;

// Each identity carries kNamingAttempt as its group, so in these tests the provider id alone tells
// two speakers apart, and names on the lines and in the stored file meet through the same pair.
storage::SpeakerIdentity naming_group(const std::string& provider) { return {kNamingAttempt, provider}; }

// Keeps the order of the candidates and drops their provenance, so a comparison with this list
// checks who is named and in which order, but not which policy gave the name.
std::vector<std::pair<std::string, std::string>> candidate_names(const NamingResult& result) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& a : result.candidates) out.emplace_back(a.identity.provider_speaker_id, a.name);
  return out;
}

// The engine's name wins on its own group, and the verdict fills the groups the engine left open.
// A person may not end up on two groups: when the engine has "Ann Lee" on s0 and the verdict has
// "ANN LEE" on s1, s1 stays unnamed. The comparison of names ignores case.
TEST(BatchNamingReconciliation, TheEnginesNamesStandAgainstTheVerdict) {
  using Names = std::vector<std::pair<std::string, std::string>>;
  // The curly apostrophe and the middle dot belong to the name. The voice cases need this exact
  // form to be taken as a voice of Ann Lee: with Voice A on s0 and Voice B on s1 both labels stay,
  // even against the engine's "ann lee", while Voice A alone gives way to the plain name.
  const std::string ann_voice_a = "Ann Lee\u2019s connection \u00b7 Voice A";
  const std::string ann_voice_b = "Ann Lee\u2019s connection \u00b7 Voice B";
  struct Case {
    const char* name;
    std::vector<storage::AutomaticAssignment> own;
    std::vector<storage::AutomaticAssignment> verdict;
    Names expected;
  };
  const Case cases[] = {
      {"the verdict names a group the engine left open", {named("s0", "Ann Lee")},
       {named("s0", "Ann Lee", true), named("s1", "Sam Roe", true)}, {{"s0", "Ann Lee"}, {"s1", "Sam Roe"}}},
      {"the engine's name replaces the verdict's", {named("s0", "Ann Lee")}, {named("s0", "Sam Roe", true)},
       {{"s0", "Ann Lee"}}},
      {"one of two voices of the engine's person is kept", {named("s0", "ann lee")},
       {named("s0", ann_voice_a, true), named("s1", ann_voice_b, true)}, {{"s0", ann_voice_a}, {"s1", ann_voice_b}}},
      {"a single voice of the engine's person gives way", {named("s0", "Ann Lee")}, {named("s0", ann_voice_a, true)},
       {{"s0", "Ann Lee"}}},
      {"the engine's name on another group leaves this one unnamed", {named("s0", "Ann Lee")},
       {named("s0", "Ann Lee", true), named("s1", "ANN LEE", true)}, {{"s0", "Ann Lee"}}},
      {"the engine named nobody", {}, {named("s1", "Sam Roe", true)}, {{"s1", "Sam Roe"}}},
  };
  for (const auto& c : cases) {
    // The verdict is the first argument and the engine's own naming the second, the reverse of the
    // order in Case. Swapped, the second case would yield Sam Roe in place of Ann Lee.
    EXPECT_EQ(candidate_names(reconcile_batch_naming(naming_of(c.verdict), naming_of(c.own))), c.expected) << c.name;
  }
  // Over other evidence, or without own names, the verdict stays as it is.
  auto other = naming_of({named("s0", "Ann Lee")});
  // Only the hash of the words differs here. With equal bindings Ann Lee would replace Sam Roe, as
  // in the table, so an unchanged verdict shows that the bindings are compared before any name is.
  other.binding->words_sha256 = std::string(64, '1');
  const auto verdict = naming_of({named("s0", "Sam Roe", true)});
  EXPECT_EQ(candidate_names(reconcile_batch_naming(verdict, other)), candidate_names(verdict));
  EXPECT_EQ(candidate_names(reconcile_batch_naming(verdict, std::nullopt)), candidate_names(verdict));
}

// Evidence that already has a reason passes that reason on unchanged. Evidence with a binding and
// no reasons still abstains, and then gets three reasons of its own; the vectors are compared
// whole, so their order counts too.
TEST(BatchNamingOwnAttribution, AnUnqualifiedCaptureAbstainsWithItsReasons) {
  using attribution::FallbackReason;
  attribution::ArchiveClockEvidence unbound;
  unbound.reasons = {FallbackReason::MissingWords};
  auto own = own_batch_attribution(unbound);
  EXPECT_EQ(own.outcome, attribution::AttributionOutcome::Abstain);
  EXPECT_EQ(own.reasons, std::vector<FallbackReason>{FallbackReason::MissingWords});

  attribution::ArchiveClockEvidence bound;
  bound.binding = naming_binding();
  own = own_batch_attribution(bound);
  EXPECT_EQ(own.outcome, attribution::AttributionOutcome::Abstain);
  EXPECT_EQ(own.reasons, (std::vector<FallbackReason>{FallbackReason::UncalibratedClock,
                                                      FallbackReason::MissingCompatibilityIdentity,
                                                      FallbackReason::NoQualifiedPolicy}));
}

class BatchNamingCommitTest : public MeetingStoreTest {
 protected:
  BatchNamingCommitTest() : manager(root()) {
    make_meeting(kNamingMeeting, storage::SessionState::Processing);
    write(data(kNamingMeeting) / "transcript.json", "[]");
    write(folder(kNamingMeeting) / "batch-attempt.json",
          std::string(R"({"schemaVersion":1,"attemptId":")") + kNamingAttempt + R"(","automaticEligible":false})");
  }

  // Builds an attempt that passes each condition for naming, so a test can switch off one
  // condition and know that it caused the result. Each call returns a new object, which the caller
  // may change before the commit.
  std::shared_ptr<FinishedBatchAttempt> finished(std::vector<storage::AutomaticAssignment> own) {
    auto out = std::make_shared<FinishedBatchAttempt>();
    out->record.id = kNamingAttempt;
    out->record.account_id = kUser;
    out->record.session_id = kNamingMeeting;
    out->record.flow = "finish";
    out->record.metadata_persisted = true;
    out->allows_automatic_naming = true;
    out->origin = BatchAttemptOrigin{storage::StorageRoot::account(kUser, account_folder(kUser)), folder(kNamingMeeting),
                                     kNamingMeeting};
    attribution::SpeakerAttribution attribution;
    attribution.outcome = attribution::AttributionOutcome::Inferred;
    attribution.assignments = std::move(own);
    attribution.binding = naming_binding();
    out->own_attribution = std::move(attribution);
    // Read from disk at this moment, so a test that prepares speaker_names.json has to write it
    // before it calls finished(). In the manual name test the file is there first and the base is
    // 3.
    out->base_speaker_revision = revision();
    return out;
  }
  // One line for each of the groups s0 and s1, carrying the identity that a stored name is matched
  // by. Only provider ids go in here, so a real name seen on a committed line was put there by the
  // commit.
  std::vector<storage::TranscriptLine> lines() {
    std::vector<storage::TranscriptLine> out;
    for (const char* provider : {"s0", "s1"}) {
      auto l = line(std::string("b-") + provider, std::string("Words of ") + provider, provider);
      l.speaker_identity = naming_group(provider);
      out.push_back(std::move(l));
    }
    return out;
  }
  // A file that fails to load also gives 0, so this value alone does not prove that no names were
  // stored; stored() tells the two apart.
  std::uint64_t revision() {
    auto names = storage::load_speaker_names(root(), kNamingMeeting);
    return names ? names->revision : 0;
  }
  // The stored decisions as (provider, kind, name, policy).
  std::vector<std::string> stored() {
    std::vector<std::string> out;
    auto names = storage::load_speaker_names(root(), kNamingMeeting);
    // A marker instead of an empty list, because several tests expect an empty list to mean that
    // nobody was named, and a failed load must not pass for that.
    if (!names) return {"unreadable"};
    for (const auto& a : names->assignments) {
      out.push_back(a.identity.provider_speaker_id + " " + (a.kind == storage::DecisionKind::Manual ? "manual" : "auto") + " " +
                    a.name + (a.provenance ? " " + a.provenance->assignment.policy_id : ""));
    }
    return out;
  }
  BatchCommitOutcome commit(std::shared_ptr<FinishedBatchAttempt> attempt, bool automatic,
                            speaker_evidence::BatchSpeakerNamer namer) {
    // A failed commit is reported here and then answered with a default outcome, so the calling
    // test goes on and its own checks still run.
    auto done = run(manager.commit_batch_attempt(std::move(attempt), lines(), false, automatic, std::move(namer)));
    EXPECT_TRUE(done) << (done ? "" : done.error().message());
    return done ? *done : BatchCommitOutcome{};
  }

  SessionManager manager;
};

TEST_F(BatchNamingCommitTest, TheNamerIsAskedOnlyWhenTheCommitMayName) {
  struct Case {
    const char* name;
    bool automatic = true;
    bool allows = true;
    bool own = true;
    std::string pointer;  // empty: the one naming the attempt
    bool asked;
    std::vector<std::string> names;
  };
  // The namer below offers Someone Else for s0, yet the engine's name and policy are expected
  // there. Only s1, which the engine left open, takes the name and policy of the namer.
  const std::vector<std::string> both = {"s0 auto Ann Lee teams-batch-timeline-v3", "s1 auto Sam Roe teams-batch-zav-v1"};
  const std::vector<std::string> engine = {"s0 auto Ann Lee teams-batch-timeline-v3"};
  // The case with a pointer has to stay last. The loop writes batch-attempt.json only for a case
  // that gives one and does not put the first one back, so any case after it would be superseded
  // as well.
  const Case cases[] = {
      {"everything allows it", true, true, true, "", true, both},
      {"automatic names off", false, true, true, "", false, {}},
      {"the attempt does not allow it", true, false, true, "", false, engine},
      {"the engine abstained", true, true, false, "", false, {}},
      {"the pointer names another attempt", true, true, true, R"({"schemaVersion":1,"attemptId":"new","automaticEligible":false})",
       false, {}},
  };
  for (const auto& c : cases) {
    // Names stored by the case before would otherwise still be there and hide that this case
    // stored none.
    fs::remove(data(kNamingMeeting) / "speaker_names.json");
    if (!c.pointer.empty()) write(folder(kNamingMeeting) / "batch-attempt.json", c.pointer);
    auto attempt = finished({named("s0", "Ann Lee")});
    // The assignment of Ann Lee stays in place, so the expected empty list shows that the outcome
    // is what counts, and not whether assignments are present.
    if (!c.own) attempt->own_attribution->outcome = attribution::AttributionOutcome::Abstain;
    attempt->allows_automatic_naming = c.allows;
    int asked = 0;
    speaker_evidence::BatchNamingRequest seen;
    // The coroutine writes to locals of this loop pass through its references. That holds because
    // commit() runs the task to its end before those locals go away.
    auto namer = [&](speaker_evidence::BatchNamingRequest request) -> core::Task<std::optional<NamingResult>> {
      ++asked;
      seen = std::move(request);
      co_return naming_of({named("s0", "Someone Else", true), named("s1", "Sam Roe", true)});
    };
    const auto outcome = commit(attempt, c.automatic, namer);
    EXPECT_EQ(asked, c.asked ? 1 : 0) << c.name;
    EXPECT_EQ(stored(), c.names) << c.name;
    // A switched off or abstaining naming still commits the transcript; only the foreign pointer
    // supersedes the attempt.
    if (c.pointer.empty()) {
      EXPECT_EQ(outcome.kind, BatchCommitOutcome::Kind::Committed) << c.name;
    } else {
      EXPECT_EQ(outcome.kind, BatchCommitOutcome::Kind::Superseded) << c.name;
    }
    if (c.asked) {
      EXPECT_EQ(seen.attempt_id, kNamingAttempt);
      EXPECT_EQ(seen.account_id, kUser) << "the record's account, which the evidence must belong to";
      EXPECT_EQ(seen.session_id, kNamingMeeting);
      EXPECT_EQ(seen.session_dir, folder(kNamingMeeting));
      EXPECT_TRUE(seen.metadata_persisted);
    }
  }
}

TEST_F(BatchNamingCommitTest, NamesAreStoredIndentedAndAManualNameIsKept) {
  storage::SpeakerNames names;
  names.revision = 3;
  // A manual decision has no provenance, so stored() shows it without a policy id. The namer
  // offers Sam Roe for the same group, which must not replace Samuel.
  names.assignments = {{naming_group("s1"), storage::DecisionKind::Manual, "Samuel", std::nullopt}};
  write(data(kNamingMeeting) / "speaker_names.json", storage::serialize_speaker_names(names));
  auto namer = [](speaker_evidence::BatchNamingRequest) -> core::Task<std::optional<NamingResult>> {
    co_return naming_of({named("s0", "Someone Else", true), named("s1", "Sam Roe", true)});
  };
  auto outcome = commit(finished({named("s0", "Ann Lee")}), true, namer);
  ASSERT_EQ(outcome.kind, BatchCommitOutcome::Kind::Committed);
  // The kept manual entry comes first and the new automatic one after it, so the stored order
  // differs from that of the lines, where s0 leads.
  EXPECT_EQ(stored(), (std::vector<std::string>{"s1 manual Samuel", "s0 auto Ann Lee teams-batch-timeline-v3"}));
  EXPECT_EQ(revision(), 4u);
  const auto text = read(data(kNamingMeeting) / "speaker_names.json");
  // Searching backwards from position 0 can only match at the very start, so this checks that the
  // file opens with the version key, indented by two spaces.
  EXPECT_EQ(text.rfind("{\n  \"schemaVersion\": 1,", 0), 0u) << text;
  // The names are on the committed lines and in the transcript.
  ASSERT_EQ(outcome.record->lines.size(), 2u);
  EXPECT_EQ(outcome.record->lines[0].speaker, "Ann Lee");
  EXPECT_EQ(outcome.record->lines[1].speaker, "Samuel");
  EXPECT_NE(read(folder(kNamingMeeting) / "transcript.md").find("Ann Lee"), std::string::npos);

  // The same attempt over the same transcript with the same names leaves the file alone.
  const auto before = read(data(kNamingMeeting) / "speaker_names.json");
  // Automatic naming is off this time, and the names already stored for this attempt remain.
  // finished() now takes revision 4 as its base, and since nothing changes, the revision stays at
  // 4 and the bytes are the same.
  outcome = commit(finished({named("s0", "Ann Lee")}), false, namer);
  ASSERT_EQ(outcome.kind, BatchCommitOutcome::Kind::Committed);
  EXPECT_EQ(read(data(kNamingMeeting) / "speaker_names.json"), before);
  EXPECT_EQ(revision(), 4u);
}

// The engine's attribution and the namer's result get the same foreign binding, so they agree with
// each other. What keeps Sam Roe out is therefore that the binding differs from the attempt being
// committed, while the transcript itself is still committed.
TEST_F(BatchNamingCommitTest, NamesOfAnotherMeetingOrAttemptAreNotMerged) {
  const std::vector<std::function<void(storage::EvidenceBinding&)>> foreign = {
      [](auto& b) { b.attempt_id = "other"; },
      [](auto& b) { b.session_id = "other"; },
      [](auto& b) { b.account_id = 99; },
  };
  for (const auto& change : foreign) {
    fs::remove(data(kNamingMeeting) / "speaker_names.json");
    auto attempt = finished({});
    auto namer = [&change](speaker_evidence::BatchNamingRequest) -> core::Task<std::optional<NamingResult>> {
      auto result = naming_of({named("s1", "Sam Roe", true)});
      change(*result.binding);
      co_return result;
    };
    attempt->own_attribution->binding = naming_binding();
    change(*attempt->own_attribution->binding);
    ASSERT_EQ(commit(attempt, true, namer).kind, BatchCommitOutcome::Kind::Committed);
    EXPECT_EQ(stored(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace quorvil::sessions
