// Verifying a meeting's automatic speaker names through the one speaker-state procedure: the
// fingerprint of their evidence, the signed record and the process cache, the replay through
// a test policy that derives the stored name again while the journal is the one it was made
// from, and the limit of sixteen attempts.
#include "speaker_evidence/speaker_history_replay.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <fmt/format.h>
#include <thread>

#include "core/sha256.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "speaker_evidence/clock_evidence_request.h"
#include "speaker_evidence/speaker_history_fingerprint.h"
#include "speaker_evidence/speaker_policy_replay.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/batch_attempt_record.h"
#include "summary/automatic_names.h"
#include "support/log_capture.h"
#include "support/meeting_fixture.h"

namespace quorvil::speaker_evidence {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kMeeting = "meeting-1";
// Names the run in the attempt's capture and in the journal's file name; the two must agree for
// the journal to be found.
constexpr std::string_view kRun = "0b6c1d8e-2f4a-4b9c-8d7e-1a2b3c4d5e6f";

// The batch-model policy as the stored name's evidence would replay it: the stored assignment
// again, bound to the journal the loader read.
class ReproducingPolicy final : public SpeakerPolicyReplay {
 public:
  explicit ReproducingPolicy(std::vector<storage::AutomaticAssignment> stored) : m_stored(std::move(stored)) {}
  // This and the timeline policy give nothing, so a name can be derived again through batch_model
  // alone, where the calls are counted.
  std::optional<PolicyCandidates> source_inference(const attribution::ArchiveClockEvidence&, int) override {
    return std::nullopt;
  }
  std::optional<PolicyCandidates> batch_timeline(const attribution::ArchiveClockEvidence&, int) override {
    return std::nullopt;
  }
  std::optional<PolicyCandidates> batch_model(const attribution::ArchiveClockEvidence& evidence, const storage::ModelReceipt&,
                                              const std::optional<storage::WordTiming>&) override {
    ++calls;
    // The binding is the one of the evidence just loaded, not the stored one. After a change to
    // the journal the assignment still matches but the journal digest does not, and the name stays
    // unverified. The evidence must have a binding, as it is dereferenced here.
    return PolicyCandidates{m_stored, *evidence.binding};
  }
  // Counts replays, which is how the tests tell a cached answer from a derived one. Atomic because
  // two openings may run on different threads.
  std::atomic<int> calls = 0;

 private:
  std::vector<storage::AutomaticAssignment> m_stored;
};

// 0 gives the fixture's own id; other numbers replace its last two characters, 3 with "03" and 17
// with "17". Up to 99 the length stays the same, so the id keeps its UUID form.
std::string attempt_id(int n) {
  std::string id(summary::testing::kAutomaticIdentity.attempt_id);
  if (n) id.replace(id.size() - 2, 2, fmt::format("{:02d}", n));
  return id;
}

class SpeakerHistoryReplayTest : public sessions::MeetingStoreTest {
 public:
  SpeakerHistoryReplayTest() {
    // The cache outlives a test, so it is emptied before anything is opened. The journal must be
    // written before seed(), which takes its digest.
    forget_verified_speaker_histories();
    install_speaker_history_secrets(secrets, "com.quorvil.test");
    make_meeting(std::string(kMeeting), storage::SessionState::Ready);
    write(dir_() / ("speaker-clock-" + std::string(kRun) + ".json"), "{\"sealed\":true}");
    write(journal(), "{\"row\":1}\n{\"row\":2}\n");
    write_attempt(0);
    seed({0});
  }
  // The secrets are installed for the whole process; taking them out keeps this test's store from
  // serving the next one.
  ~SpeakerHistoryReplayTest() override { install_speaker_history_secrets(nullptr, ""); }

  fs::path dir_() const { return data(std::string(kMeeting)); }
  fs::path journal() const { return dir_() / ("speaker-clock-" + std::string(kRun) + ".jsonl"); }
  fs::path record_file() const { return dir_() / "speaker_history_verified.json"; }

  // Writes an attempt and its model receipt under the same id. Without the account the record
  // cannot be tied to the user, which one test below relies on. A second call for the same number
  // replaces both files.
  void write_attempt(int n, bool with_account = true) const {
    storage::BatchAttemptRecord record;
    record.id = attempt_id(n);
    if (with_account) record.account_id = kUser;
    record.session_id = std::string(kMeeting);
    record.flow = "finish";
    record.clock.capture = storage::RecordedCapture{kUser, std::string(kMeeting), 1, std::string(kRun)};
    record.state.kind = storage::AttemptState::Kind::NoAudio;
    write(dir_() / "batch-attempts" / (record.id + ".json"), storage::batch_attempt_record_to_json(record).dump());
    write(dir_() / "batch-attempts" / (record.id + "-model-receipt.json"),
          R"({"evidenceSha256":"ab12","useExcerpts":false,"verdict":{"assignments":[]}})");
  }

  // One automatic name per attempt, each on a transcript line of its own.
  void seed(const std::vector<int>& attempts) {
    storage::SpeakerNames names;
    names.revision = 1;
    std::vector<storage::TranscriptLine> lines;
    // Tests seed again with other attempts, so the assignments of the last seeding must go before
    // the policy is built from this list.
    stored.clear();
    for (int n : attempts) {
      auto provenance = summary::testing::current_automatic_provenance("Dana Li");
      // Stored as unverified, so a name that is shown has been verified by the opening under test.
      provenance.evidence_verified = false;
      provenance.binding.attempt_id = attempt_id(n);
      provenance.binding.session_id = std::string(kMeeting);
      // The digest of the journal as it is now. The loader below takes it again at each request,
      // so the two agree until a test changes the journal.
      provenance.binding.journal_sha256 = core::sha256_hex(read(journal()));
      // The identity and the binding must name the same attempt; a binding to another one is not
      // replayed.
      provenance.assignment.identity.attempt_id = attempt_id(n);
      stored.push_back(provenance.assignment);
      names.assignments.push_back({provenance.assignment.identity, storage::DecisionKind::Automatic, "Dana Li", provenance});
      auto text_line = line("l" + std::to_string(n), "Hello");
      text_line.speaker_identity = provenance.assignment.identity;
      lines.push_back(text_line);
    }
    write(dir_() / "speaker_names.json", storage::serialize_speaker_names(names));
    write_realtime_transcript(std::string(kMeeting), lines);
    // A new policy starts its count at 0, so after seed() `calls` counts the replays of that
    // seeding alone. emplace() ends the earlier installation before it makes the new one.
    policy = std::make_shared<ReproducingPolicy>(stored);
    installed.emplace(policy);
  }

  storage::StorageResult<SpeakerState> open() { return load_speaker_state(root(), kMeeting); }
  // Gives the speaker shown on the first line: "Dana Li" when the name was verified, the plain
  // "speaker_0" when it was not.
  std::string first_speaker() {
    auto state = open();
    EXPECT_TRUE(state) << state.error().message();
    return state ? state->lines.at(0).speaker.value_or("") : "";
  }

  std::shared_ptr<platform::MemorySecretStore> secrets = std::make_shared<platform::MemorySecretStore>();
  std::vector<storage::AutomaticAssignment> stored;
  std::shared_ptr<ReproducingPolicy> policy;
  std::optional<ScopedSpeakerPolicyReplay> installed;
  // Bound evidence whose binding carries the digest of the journal as it is now.
  ScopedArchiveClockEvidenceLoader loader{[this](const ClockEvidenceRequest& request) {
    // Takes the fixture's binding and sets what depends on the request and the meeting, so each of
    // several attempts gets evidence bound to itself.
    attribution::ArchiveClockEvidence evidence;
    auto provenance = summary::testing::current_automatic_provenance();
    evidence.binding = provenance.binding;
    evidence.binding->attempt_id = request.attempt_id;
    evidence.binding->session_id = std::string(kMeeting);
    evidence.binding->journal_sha256 = core::sha256_hex(read(journal()));
    return evidence;
  }};
};

// The two debug lines of the verification are seen.
struct DebugLogLevel {
  DebugLogLevel() { spdlog::set_level(spdlog::level::debug); }
  ~DebugLogLevel() { spdlog::set_level(previous); }
  // Initialised before the constructor's body runs, so it holds the level from before the change,
  // which the destructor puts back.
  spdlog::level::level_enum previous = spdlog::default_logger()->level();
};

TEST_F(SpeakerHistoryReplayTest, AVerifiedNameIsKeptInTheProcessAndInTheSignedRecord) {
  DebugLogLevel debug;
  testing::LogCapture logs;
  EXPECT_EQ(first_speaker(), "Dana Li");
  EXPECT_EQ(policy->calls, 1);
  EXPECT_EQ(logs.count("replaying speaker history attempts=1"), 1u);
  ASSERT_TRUE(fs::exists(record_file()));

  EXPECT_EQ(first_speaker(), "Dana Li");
  EXPECT_EQ(policy->calls, 1) << "a process cache hit";

  // Empties the process cache but leaves the record on disk and its key in the store, so the next
  // opening has to use the signed record.
  forget_verified_speaker_histories();
  EXPECT_EQ(first_speaker(), "Dana Li");
  EXPECT_EQ(policy->calls, 1);
  EXPECT_EQ(logs.count("speaker verification snapshot hit"), 1u);

  // One journal byte changed: the record no longer applies, and the replay derives another binding.
  std::string text = read(journal());
  // Turns the first "row" into "Row". The length stays the same, so the change can be noticed by
  // content alone.
  text[2] = 'R';
  write(journal(), text);
  EXPECT_EQ(first_speaker(), "speaker_0");
  EXPECT_EQ(policy->calls, 2);
}

TEST_F(SpeakerHistoryReplayTest, TheStoredRecordIsReadOnlyWhereItCanBeTrusted) {
  ASSERT_EQ(first_speaker(), "Dana Li");
  const std::string record = read(record_file());
  // Stores the given text as the record and opens with an empty process cache. The name verifies
  // either way, by the record or by a replay; the count of calls tells which.
  auto reopened = [&](const std::string& text) {
    write(record_file(), text);
    forget_verified_speaker_histories();
    int before = policy->calls;
    EXPECT_EQ(first_speaker(), "Dana Li");
    return policy->calls == before;  // true when the record spared the replay
  };
  // Trailing spaces leave the record valid and change its size alone: 32,768 bytes are still read,
  // one more is not, and the names are replayed.
  EXPECT_TRUE(reopened(record + std::string(32768 - record.size(), ' '))) << "32,768 bytes";
  EXPECT_FALSE(reopened(record + std::string(32769 - record.size(), ' '))) << "32,769 bytes";
  auto parsed = *parse_signed_verification(record);
  // Builds [verification, signature] from the stored object. The 12 characters skipped are the
  // signature's key with its quotes and colon; what is left ends in the object's closing brace,
  // which the next statement turns into a bracket.
  std::string array_form = "[" + verification_canonical_bytes(parsed.verification) + "," +
                           record.substr(record.find("\"signature\":") + 12);
  array_form.back() = ']';
  EXPECT_TRUE(reopened(array_form)) << array_form;

  // The target holds the valid record byte for byte, so the extra replay can only be due to the
  // link.
  write(dir_() / "elsewhere.json", record);
  fs::remove(record_file());
  fs::create_symlink(dir_() / "elsewhere.json", record_file());
  forget_verified_speaker_histories();
  int before = policy->calls;
  EXPECT_EQ(first_speaker(), "Dana Li");
  EXPECT_EQ(policy->calls, before + 1) << "a linked record is ignored";
}

TEST_F(SpeakerHistoryReplayTest, TheFingerprintFollowsEveryInput) {
  auto names = open()->names;
  auto lines = open()->lines;
  // Reads the files again at each call, while the names and lines stay fixed.
  auto fingerprint = [&] { return compute_speaker_history_fingerprint(dir_(), kUser, kMeeting, names, lines); };
  const auto original = fingerprint();
  ASSERT_TRUE(original);
  EXPECT_EQ(fingerprint(), original);

  const fs::path receipt = dir_() / "batch-attempts" / (attempt_id(0) + "-model-receipt.json");
  const std::string receipt_text = read(receipt);
  // A missing receipt still gives a fingerprint, but another one than an empty file does. If the
  // two were equal, a receipt could vanish or appear empty without the stored record losing its
  // hold.
  fs::remove(receipt);
  const auto missing = fingerprint();
  write(receipt, "");
  const auto empty = fingerprint();
  ASSERT_TRUE(missing);
  ASSERT_TRUE(empty);
  EXPECT_NE(*missing, *empty);
  EXPECT_NE(*missing, *original);
  write(receipt, receipt_text);
  // The rewritten file has the old bytes and a new modification time, so the fingerprint rests on
  // the content.
  EXPECT_EQ(fingerprint(), original);

  EXPECT_FALSE(compute_speaker_history_fingerprint(dir_(), kUser + 1, kMeeting, names, lines)) << "another account";
  EXPECT_FALSE(compute_speaker_history_fingerprint(dir_(), kUser, kMeeting, names, {})) << "no identities";
  EXPECT_FALSE(compute_speaker_history_fingerprint(dir_(), kUser, kMeeting, {}, lines)) << "no assignments";
  // Unlike the receipt, the journal is required: without it there is no fingerprint at all.
  fs::remove(journal());
  EXPECT_FALSE(fingerprint()) << "a missing journal";
}

TEST_F(SpeakerHistoryReplayTest, AnAttemptWithoutItsAccountLeavesItsNameUnverified) {
  // Replaces the record the constructor wrote. No call is counted below, so the attempt is turned
  // down before the policy is asked.
  write_attempt(0, false);
  EXPECT_EQ(first_speaker(), "speaker_0");
  EXPECT_FALSE(fs::exists(record_file()));
  EXPECT_EQ(policy->calls, 0);
}

TEST_F(SpeakerHistoryReplayTest, SixteenAttemptsReplayAndSeventeenAreRefused) {
  std::vector<int> attempts;
  // Starts at 1. The files of attempt 0 stay on disk, but after seed() no name refers to them, so
  // they do not count towards the limit.
  for (int n = 1; n <= 16; ++n) {
    attempts.push_back(n);
    write_attempt(n);
  }
  seed(attempts);
  EXPECT_EQ(first_speaker(), "Dana Li");
  EXPECT_EQ(policy->calls, 16);

  attempts.push_back(17);
  write_attempt(17);
  seed(attempts);
  auto state = open();
  // One attempt too many fails the whole opening; it does not merely leave the names unverified.
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().message(), "Invalid path: Too many historical speaker attempts");
}

TEST_F(SpeakerHistoryReplayTest, TwoConcurrentOpeningsReplayOnce) {
  // Sized beforehand so that each thread writes to an element of its own and the vector does not
  // move. Both threads are joined before it is read.
  std::vector<std::string> speakers(2);
  std::jthread first([&] { speakers[0] = first_speaker(); });
  std::jthread second([&] { speakers[1] = first_speaker(); });
  first.join();
  second.join();
  EXPECT_EQ(speakers, (std::vector<std::string>{"Dana Li", "Dana Li"}));
  // Whichever opening comes second has to use the result of the first; two separate replays would
  // count 2.
  EXPECT_EQ(policy->calls, 1);
}

TEST_F(SpeakerHistoryReplayTest, AMeetingWithoutAnAccountScopeReadsNothing) {
  auto state = open();
  ASSERT_TRUE(state);
  auto names = state->names;
  auto replayed = replay_speaker_history(dir_(), false, std::nullopt, kMeeting, names, state->lines);
  ASSERT_TRUE(replayed);
  // Having no account is not an error: the call succeeds and holds false, and the name's flag is
  // clear.
  EXPECT_FALSE(*replayed);
  EXPECT_FALSE(names.assignments[0].provenance->evidence_verified);
}

TEST(SpeakerHistoryReplayable, OnlyACurrentBindingOfThisMeetingIsReplayed) {
  struct Case {
    const char* name;
    void (*change)(storage::AutomaticProvenance&);
    bool replayable;
  };
  const Case cases[] = {
      {"current", [](auto&) {}, true},
      {"another meeting", [](auto& p) { p.binding.session_id = "meeting-2"; }, false},
      {"another account", [](auto& p) { p.binding.account_id = 8; }, false},
      {"another attempt than the identity's", [](auto& p) { p.binding.attempt_id = attempt_id(3); }, false},
      {"an attempt id that is no UUID", [](auto& p) {
         // Both ids are changed alike, so they still agree with each other and the form of the id
         // is the fault.
         p.binding.attempt_id = "legacy";
         p.assignment.identity.attempt_id = "legacy";
       }, false},
      {"an earlier policy digest", [](auto& p) { p.assignment.policy_digest = std::string(64, '0'); }, false},
      {"a measured name", [](auto& p) { p.assignment.basis = storage::AssignmentBasis::Measured; }, false},
  };
  for (const auto& c : cases) {
    auto provenance = summary::testing::current_automatic_provenance();
    // Makes the fixture's provenance fit this meeting, so that it is replayable before the case
    // changes it.
    provenance.binding.session_id = std::string(kMeeting);
    c.change(provenance);
    storage::SpeakerAssignment assignment{provenance.assignment.identity, storage::DecisionKind::Automatic, "Dana Li",
                                          provenance};
    // 7 is the account of the fixture's binding, as the "current" case shows; the case with 8
    // differs from it.
    auto attempt = replayable_binding_attempt_id(assignment, 7, kMeeting);
    EXPECT_EQ(attempt.has_value(), c.replayable) << c.name;
    EXPECT_FALSE(assignment.provenance->evidence_verified) << c.name << ": the flag is cleared first";
  }
}

TEST(SpeakerHistoryReplayable, TranscriptIdentitiesAreDistinctAndInByteOrder) {
  // The fifth line keeps no identity and must add nothing to the result; the third repeats the
  // first.
  std::vector<storage::TranscriptLine> lines(5);
  lines[0].speaker_identity = storage::SpeakerIdentity{"b", "s1"};
  lines[1].speaker_identity = storage::SpeakerIdentity{"a", "s2"};
  lines[2].speaker_identity = storage::SpeakerIdentity{"b", "s1"};
  lines[3].speaker_identity = storage::SpeakerIdentity{"\xc3\xa9", "s0"};
  // The byte 0xC3 sorts after "a" and "b" when bytes are compared as unsigned; as signed
  // characters it would come first. The attempt id decides before the second field, so "s0" comes
  // last.
  EXPECT_EQ(transcript_identities(lines), (std::vector<storage::SpeakerIdentity>{{"a", "s2"}, {"b", "s1"}, {"\xc3\xa9", "s0"}}));
}

}  // namespace
}  // namespace quorvil::speaker_evidence
