// A finished whole-meeting transcription named as the finish names it: the namer the app
// hands down asks the product server (model_peer) to clean the roster labels and to name the
// speakers, and the commit stores the engine's name and the verdict's with their provenance,
// on the lines and in the transcript. A refused verdict leaves the engine's names alone.
#include <gtest/gtest.h>

#include <algorithm>

#include "account/auth_state.h"
#include "attribution/speaker_attribution.h"
#include "host/managed_state.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "recording/finish_speaker_naming.h"
#include "sessions/session_manager.h"
#include "settings/api_keys_config.h"
#include "settings/product_server_override.h"
#include "speaker_evidence/clock_evidence_request.h"
#include "speaker_naming/automatic_naming.h"
#include "storage/speaker_names.h"
#include "support/log_capture.h"
#include "support/meeting_fixture.h"
#include "support/profile_peer.h"
#include "support/remote_voices_naming.h"
#include "support/run_task.h"
#include "support/speaker_evidence_script.h"

namespace quorvil::speaker_naming {
namespace finished_meeting_naming_test {

using testing::PeerProcess;
constexpr const char* kMeeting = "m1";

// The script's evidence, bound to the meeting of the store's account.
attribution::ArchiveClockEvidence meeting_evidence() {
  // The script's binding is pointed at this store's user and meeting, the same account and session
  // that finished() writes into the record.
  auto evidence = testing::script_evidence(testing::two_remote_voices());
  evidence.binding->account_id = sessions::MeetingStoreTest::kUser;
  evidence.binding->session_id = kMeeting;
  return evidence;
}

// Adds to the meeting store what a finish needs for naming: sign-in state in the registry, where
// the app's namer looks for it, a peer as product server, and a loader that serves the evidence.
// Tests pass finished() and lines() to the session manager and read the outcome back from disk.
class FinishedMeetingNamingTest : public sessions::MeetingStoreTest {
 protected:
  static void SetUpTestSuite() { s_peer = new PeerProcess(testing::start_profile_peer()); }
  static void TearDownTestSuite() {
    delete s_peer;
    s_peer = nullptr;
  }

  FinishedMeetingNamingTest() : manager(root()) {
    settings::ApiKeysConfig keys = settings::default_app_config();
    keys.opencode.server_base_url = s_peer->url("");
    settings::install_self_check_api_keys(keys);
    EXPECT_TRUE(tokens->save("zav-token"));
    states.manage(std::make_shared<account::AuthState>(tokens, nullptr));
    // Puts the meeting on disk as it stands before a commit: still processing, with an empty
    // transcript and an attempt file. The attempt id there is the one finished() and lines() use,
    // so all three speak of the same attempt.
    make_meeting(kMeeting, storage::SessionState::Processing);
    write(data(kMeeting) / "transcript.json", "[]");
    write(folder(kMeeting) / "batch-attempt.json",
          std::string(R"({"schemaVersion":1,"attemptId":")") + std::string(testing::kScriptAttempt) +
              R"(","automaticEligible":false})");
  }
  ~FinishedMeetingNamingTest() override { settings::install_self_check_api_keys(std::nullopt); }

  void answer_zav(const core::Json& answer) { testing::answer_remote_voices_naming(*s_peer, answer); }

  // The attempt as the finish hands it over: the engine named only Ann, whose hand state the
  // roster showed in her turns.
  std::shared_ptr<sessions::FinishedBatchAttempt> finished() {
    auto out = std::make_shared<sessions::FinishedBatchAttempt>();
    out->record.id = std::string(testing::kScriptAttempt);
    out->record.account_id = kUser;
    out->record.session_id = kMeeting;
    out->record.flow = "finish";
    out->record.metadata_persisted = true;
    out->allows_automatic_naming = true;
    out->origin = sessions::BatchAttemptOrigin{storage::StorageRoot::account(kUser, account_folder(kUser)),
                                               folder(kMeeting), kMeeting};
    // The engine runs on the real evidence for two speakers, and every name but Ann's is then
    // dropped. That leaves the second voice open, so a name on it can only come from the verdict.
    auto own = attribution::infer_batch_speaker_identities(evidence, 2);
    std::erase_if(own.assignments, [](const auto& a) { return a.name != "Ann Lee"; });
    // A fatal assertion cannot be used in a function that returns a value, so a wrong count is
    // recorded and the attempt is still returned.
    EXPECT_EQ(own.assignments.size(), 1u) << "the engine names Ann";
    out->own_attribution = std::move(own);
    return out;
  }

  std::vector<storage::TranscriptLine> lines() const {
    std::vector<storage::TranscriptLine> out;
    for (const char* provider : {"speaker_0", "speaker_1"}) {
      auto l = line(std::string("b-") + provider, std::string("Words of ") + provider, provider);
      // The identity pairs the attempt id with the provider's speaker id, which links a stored
      // name to its line. A voice that gets no name keeps the provider id as its speaker, as
      // "speaker_1" does in the failing row.
      l.speaker_identity = storage::SpeakerIdentity{std::string(testing::kScriptAttempt), provider};
      out.push_back(std::move(l));
    }
    return out;
  }

  // The stored names as "provider name policy".
  std::vector<std::string> stored() {
    std::vector<std::string> out;
    auto names = storage::load_speaker_names(root(), kMeeting);
    // A file that cannot be loaded becomes a visible entry, so the comparison fails with a
    // readable text and the missing value is never dereferenced.
    if (!names) return {"unreadable"};
    for (const auto& a : names->assignments) {
      // The policy id shows where a name came from. Its leading space belongs to the policy, so an
      // assignment without provenance ends right after the name.
      const std::string policy = a.provenance ? " " + a.provenance->assignment.policy_id : "";
      out.push_back(a.identity.provider_speaker_id + " " + a.name + policy);
    }
    return out;
  }

  static PeerProcess* s_peer;
  attribution::ArchiveClockEvidence evidence = meeting_evidence();
  settings::ScopedProductServerBaseUrl server{s_peer->url("")};
  // The lambda reads the evidence member through this and returns a copy. The member is declared
  // above the loader, so it is built earlier and destroyed later.
  speaker_evidence::ScopedArchiveClockEvidenceLoader loader{[this](const auto&) { return evidence; }};
  std::shared_ptr<account::TokenStore> tokens =
      std::make_shared<account::TokenStore>(std::make_shared<platform::MemorySecretStore>());
  host::StateRegistry states;
  sessions::SessionManager manager;
};

PeerProcess* FinishedMeetingNamingTest::s_peer = nullptr;

TEST_F(FinishedMeetingNamingTest, TheEnginesNameAndTheVerdictsAreStoredOrTheEnginesAlone) {
  const core::Json verdict = testing::remote_voices_verdict();
  struct Case {
    const char* what;
    core::Json answer;
    std::vector<std::string> names;
    std::vector<std::string> speakers;
    const char* logged;  // the fallback's category, or none
  };
  // The policy id separates the engine's name (timeline) from the verdict's (zav). The failing row
  // sends the same good verdict with status 500, so the status alone must cause the fallback, and
  // Ann's name has to survive it.
  const Case cases[] = {
      {"zav names both", {{"json", verdict}, {"echo_request_id", true}},
       {"speaker_0 Ann Lee teams-batch-timeline-v3", "speaker_1 Sam Roe teams-batch-zav-v1"}, {"Ann Lee", "Sam Roe"}, nullptr},
      {"zav fails", {{"status", 500}, {"json", verdict}},
       {"speaker_0 Ann Lee teams-batch-timeline-v3"}, {"Ann Lee", "speaker_1"}, "model_http_500"},
  };
  for (const auto& c : cases) {
    // Both rows commit the same attempt of the same meeting. Names or attempt data kept from the
    // first could supply Sam Roe to the second, where the verdict must not count.
    std::filesystem::remove_all(data(kMeeting) / "batch-attempts");
    std::filesystem::create_directories(data(kMeeting) / "batch-attempts");
    std::filesystem::remove(data(kMeeting) / "speaker_names.json");
    answer_zav(c.answer);
    testing::LogCapture log;
    const host::AppHandle app{nullptr, &states};
    // The attempt and its lines are built anew for each row, so nothing a commit changes in them
    // reaches the next one.
    auto done = testing::run(manager.commit_batch_attempt(finished(), lines(), false, true,
                                                          recording::app_batch_speaker_namer(app)));
    ASSERT_TRUE(done) << c.what << ": " << done.error().message();
    ASSERT_EQ(done->kind, sessions::BatchCommitOutcome::Kind::Committed) << c.what;
    EXPECT_EQ(stored(), c.names) << c.what;
    std::vector<std::string> speakers;
    for (const auto& l : done->record->lines) speakers.push_back(l.speaker.value_or(""));
    EXPECT_EQ(speakers, c.speakers) << c.what;
    const std::string markdown = read(folder(kMeeting) / "transcript.md");
    // The readable transcript must show the same speakers as the committed lines, including the
    // plain provider id of an unnamed voice.
    for (const auto& speaker : c.speakers) EXPECT_NE(markdown.find(speaker), std::string::npos) << c.what << ": " << speaker;
    // With no category expected, the searched text stops at "category=", which matches a fallback
    // of any category, and none may be logged. For the failing row it ends in model_http_500 and
    // must be found.
    EXPECT_EQ(log.contains(std::string(kFellBack) + " category=" + (c.logged ? c.logged : "")), c.logged != nullptr)
        << c.what;
  }
}

}  // namespace finished_meeting_naming_test
}  // namespace quorvil::speaker_naming
