// The replay of stored automatic names through the built-in policies: names the attribution
// engine computed from a scripted meeting's evidence are shown while the engine derives them
// again, and a name whose stored supporting words differ is not.
#include <gtest/gtest.h>

#include "attribution/speaker_attribution.h"
#include "core/sha256.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "speaker_evidence/clock_evidence_request.h"
#include "speaker_evidence/speaker_history_replay.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/batch_attempt_record.h"
#include "support/meeting_fixture.h"
#include "support/speaker_evidence_script.h"

namespace quorvil::speaker_evidence {
namespace engine_replay_test {
namespace {

namespace fs = std::filesystem;
// Stores names computed by the attribution engine as a meeting's automatic decisions, then loads
// the speaker state and checks which names are shown. The fixture writes the meeting, its clock
// files and an attempt record, and its loader supplies scripted evidence bound to that journal.
// The engine and the replay thus work from the same evidence, and only the stored decisions vary.
// Verified histories are remembered between loads, so they have to be forgotten before each one.
constexpr std::string_view kMeeting = "meeting-1";
constexpr std::string_view kRun = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";

// The turns do not overlap and end before the duration: the first stops at 3,500,000, the second
// runs from 4,000,000 to 7,500,000 of 8,000,000. Each of the two labels therefore belongs to one
// person.
testing::SpeakerScript two_person() {
  testing::SpeakerScript script;
  script.capture = observation::CaptureSource::Mix;
  script.duration = 8'000'000;
  script.self = "Dana Li";
  script.others = {"Sam Roe"};
  script.turns = {{"Dana Li", "spk_0", 500'000, 3'500'000, 8}, {"Sam Roe", "spk_1", 4'000'000, 7'500'000, 8}};
  return script;
}

class EngineReplayTest : public sessions::MeetingStoreTest {
 public:
  EngineReplayTest() {
    forget_verified_speaker_histories();
    // The secret store is installed outside the fixture, so the destructor has to take it out
    // again. The member is already built here, since member initializers run before the
    // constructor body.
    install_speaker_history_secrets(secrets, "com.quorvil.test");
    make_meeting(std::string(kMeeting), storage::SessionState::Ready);
    write(dir_() / ("speaker-clock-" + std::string(kRun) + ".json"), "{\"sealed\":true}");
    write(dir_() / ("speaker-clock-" + std::string(kRun) + ".jsonl"), "{\"row\":1}\n");
    storage::BatchAttemptRecord record;
    record.id = std::string(testing::kScriptAttempt);
    record.account_id = kUser;
    record.session_id = std::string(kMeeting);
    record.flow = "finish";
    // Ties the attempt to the run whose id is in the two clock file names written above.
    record.clock.capture = storage::RecordedCapture{kUser, std::string(kMeeting), 1, std::string(kRun)};
    record.state.kind = storage::AttemptState::Kind::NoAudio;
    write(dir_() / "batch-attempts" / (record.id + ".json"), storage::batch_attempt_record_to_json(record).dump());
  }
  ~EngineReplayTest() override { install_speaker_history_secrets(nullptr, ""); }

  fs::path dir_() const { return data(std::string(kMeeting)); }

  // The script's evidence bound to this meeting and its journal.
  attribution::ArchiveClockEvidence evidence() const {
    auto bound = testing::script_evidence(two_person());
    bound.binding->account_id = kUser;
    bound.binding->session_id = std::string(kMeeting);
    // The hash is taken from the file on disk at each call, so the binding follows the journal's
    // actual content. A fixed hash would stop matching once the row written in the constructor
    // changed.
    bound.binding->journal_sha256 = core::sha256_hex(read(dir_() / ("speaker-clock-" + std::string(kRun) + ".jsonl")));
    return bound;
  }

  // The engine's names stored as automatic decisions, one transcript line per group.
  void store(const std::vector<storage::AutomaticAssignment>& assignments, const storage::EvidenceBinding& binding) {
    storage::SpeakerNames names;
    names.revision = 1;
    std::vector<storage::TranscriptLine> lines;
    for (const auto& assignment : assignments) {
      // The whole assignment is kept with its binding, not just the name, so the replay can
      // compare supporting words too.
      names.assignments.push_back({assignment.identity, storage::DecisionKind::Automatic, assignment.name,
                                   storage::AutomaticProvenance{binding, assignment}});
      auto text_line = line("l" + std::to_string(lines.size()), "Hello");
      // The identity links the line to its decision; the ids l0, l1 only keep the lines apart.
      text_line.speaker_identity = assignment.identity;
      lines.push_back(text_line);
    }
    write(dir_() / "speaker_names.json", storage::serialize_speaker_names(names));
    write_realtime_transcript(std::string(kMeeting), lines);
  }

  std::vector<std::string> speakers() {
    // Without this, a history verified for an earlier store() in the same test could answer for
    // the new one.
    forget_verified_speaker_histories();
    auto state = load_speaker_state(root(), kMeeting);
    EXPECT_TRUE(state) << state.error().message();
    std::vector<std::string> out;
    if (state) {
      for (const auto& text_line : state->lines) out.push_back(text_line.speaker.value_or(""));
    }
    return out;
  }

  std::shared_ptr<platform::MemorySecretStore> secrets = std::make_shared<platform::MemorySecretStore>();
  // The lambda holds this and builds the evidence when asked, so it must not outlive the fixture;
  // as a member, the loader goes away with it.
  ScopedArchiveClockEvidenceLoader loader{[this](const ClockEvidenceRequest&) { return evidence(); }};
};

TEST_F(EngineReplayTest, StoredEngineNamesAreShownWhileTheEngineDerivesThem) {
  for (int version : {2, 1}) {
    // The variable has the namespace's name, but lookup before :: ignores variables, so the call
    // still finds the namespace.
    const auto attribution = attribution::infer_batch_speaker_identities(evidence(), version);
    ASSERT_EQ(attribution.assignments.size(), 2u) << version;
    store(attribution.assignments, *attribution.binding);
    EXPECT_EQ(speakers(), (std::vector<std::string>{"Dana Li", "Sam Roe"})) << version;

    auto changed = attribution.assignments;
    // Only the second group loses a supporting word. The first name stays and the second falls
    // back to spk_1, so one mismatch does not discard the other decision.
    changed[1].supports.pop_back();
    store(changed, *attribution.binding);
    const auto shown = speakers();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "Dana Li");
    EXPECT_EQ(shown[1], "spk_1") << version << ": the service's label";
  }
  // Names from the source-based inference must pass the same replay, though they come from another
  // function than the batch ones.
  const auto source = attribution::infer_source_speaker_identities(evidence(), 2);
  ASSERT_EQ(source.assignments.size(), 2u);
  store(source.assignments, *source.binding);
  EXPECT_EQ(speakers(), (std::vector<std::string>{"Dana Li", "Sam Roe"}));
}

}  // namespace
}  // namespace engine_replay_test
}  // namespace quorvil::speaker_evidence
