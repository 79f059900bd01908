// A finished meeting named as the finish names it, shown in the chat window under a private X
// server: the commit's namer asks the product server (model_peer) to clean the roster labels
// and to name the two remote voices, and the opened meeting shows the engine's name and the
// verdict's on its lines and in the summary it republished, derived again from the stored evidence and receipt.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <fmt/format.h>

#include "account/auth_state.h"
#include "attribution/speaker_attribution.h"
#include "core/sha256.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "recording/finish_speaker_naming.h"
#include "sessions/session_manager.h"
#include "settings/api_keys_config.h"
#include "settings/product_server_override.h"
#include "speaker_evidence/clock_evidence_request.h"
#include "speaker_evidence/speaker_history_signing.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/batch_attempt_record.h"
#include "storage/speaker_names.h"
#include "storage/transcript_line.h"
#include "summary/participant_list.h"
#include "summary/reference_tags.h"
#include "summary/summary_publication.h"
#include "support/child_output.h"
#include "support/gtk_host.h"
#include "support/meeting_fixture.h"
#include "support/remote_voices_naming.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::sessions {
namespace finished_meeting_speakers_test {

using core::Json;
using testing::GtkHost;

constexpr const char* kMeeting = "2026-03-11_090000";
// Ties the clock files to the attempt: it is part of both file names and is also the run recorded
// in the attempt's capture.
constexpr std::string_view kRun = "1c7d2e9f-3a5b-4c6d-8e9f-2b3c4d5e6f70";

// Shared by the code that writes the journal and the code that hashes it, so both use the same
// file.
std::filesystem::path clock_journal(const std::filesystem::path& data_dir) {
  return data_dir / ("speaker-clock-" + std::string(kRun) + ".jsonl");
}

// The two remote voices' evidence bound to the meeting and its journal as it is on disk.
attribution::ArchiveClockEvidence meeting_evidence(const std::filesystem::path& data_dir) {
  // The scripted evidence is rebound to this account and meeting. Its hash is computed from the
  // journal's bytes at the moment of the call, so the journal must be written first and stay
  // unchanged for later calls to give the same binding.
  auto evidence = testing::script_evidence(testing::two_remote_voices());
  evidence.binding->account_id = MeetingStoreTest::kUser;
  evidence.binding->session_id = kMeeting;
  std::ifstream journal(clock_journal(data_dir), std::ios::binary);
  evidence.binding->journal_sha256 = core::sha256_hex(std::string(std::istreambuf_iterator<char>(journal), {}));
  return evidence;
}

// Connects two sides that share one session manager. The window reads meetings through the GTK
// host's states, while the commit's namer works from naming_states, which holds the account's
// sign-in. Key configuration and signing secrets are process-wide, so SetUp installs them and
// TearDown removes them.
class FinishedMeetingSpeakersTest : public MeetingStoreTest {
 protected:
  // One peer process serves the whole suite. It has to exist before a fixture object is
  // constructed, because the server member reads its address in its initializer.
  static void SetUpTestSuite() { s_peer = new testing::PeerProcess(testing::start_profile_peer()); }
  static void TearDownTestSuite() {
    delete s_peer;
    s_peer = nullptr;
  }

  void SetUp() override {
    host = GtkHost::get();
    if (!host) GTEST_SKIP();
    // The window gets the same manager that performs the commit, so it sees the committed meeting.
    auto managed = host->states().try_manage(std::make_shared<SessionManagerState>(SessionManagerState{manager}));
    ASSERT_TRUE(managed) << managed.error().message;
    settings::ApiKeysConfig keys = settings::default_app_config();
    // Points the configured server at the local peer, so naming requests stay on this machine.
    keys.opencode.server_base_url = s_peer->url("");
    settings::install_self_check_api_keys(keys);
    // The token is stored in the same token store that AuthState receives in the next statement.
    ASSERT_TRUE(tokens->save("zav-token"));
    naming_states.manage(std::make_shared<account::AuthState>(tokens, nullptr));
    // The signing secret lives in a memory store, so it ends with this process. The reopening at
    // the end of the test relies on that.
    speaker_evidence::install_speaker_history_secrets(std::make_shared<platform::MemorySecretStore>(), "com.quorvil.test");
  }
  void TearDown() override {
    speaker_evidence::install_speaker_history_secrets(nullptr, "");
    settings::install_self_check_api_keys(std::nullopt);
  }

  // The meeting as the finish leaves it before the commit: its clock files, the attempt's
  // record and the pointer naming it. Answers the evidence bound to it.
  attribution::ArchiveClockEvidence seed_meeting() {
    // The meeting is created first, then its files. The evidence is built last because it hashes
    // the journal written here.
    make_meeting(kMeeting, storage::SessionState::Processing, true, "2026-03-11T09:00:00+01:00");
    write(data(kMeeting) / "transcript.json", "[]");
    write(data(kMeeting) / ("speaker-clock-" + std::string(kRun) + ".json"), "{\"sealed\":true}");
    const std::string journal = "{\"row\":1}\n";
    write(clock_journal(data(kMeeting)), journal);
    // The pointer in the meeting folder and the record file below batch-attempts carry the same
    // attempt id; that id links one to the other.
    write(folder(kMeeting) / "batch-attempt.json", std::string(R"({"schemaVersion":1,"attemptId":")") +
                                                       std::string(testing::kScriptAttempt) + R"(","automaticEligible":false})");
    storage::BatchAttemptRecord record = attempt_record();
    write(data(kMeeting) / "batch-attempts" / (record.id + ".json"), storage::batch_attempt_record_to_json(record).dump());
    return meeting_evidence(data(kMeeting));
  }

  // Built anew for the file on disk and for the attempt in memory. Both calls must give the same
  // content, so nothing here may depend on time or chance.
  static storage::BatchAttemptRecord attempt_record() {
    storage::BatchAttemptRecord record;
    record.id = std::string(testing::kScriptAttempt);
    record.account_id = kUser;
    record.session_id = kMeeting;
    record.flow = "finish";
    record.clock.capture = storage::RecordedCapture{kUser, kMeeting, 1, std::string(kRun)};
    record.state.kind = storage::AttemptState::Kind::NoAudio;
    record.metadata_persisted = true;
    return record;
  }

  // The attempt's lines, with the provider's labels until the commit names them.
  static std::vector<storage::TranscriptLine> meeting_lines() {
    std::vector<storage::TranscriptLine> lines;
    const char* texts[] = {"The draft is ready.", "Send it over, please."};
    for (int n = 0; n < 2; ++n) {
      const std::string provider = "speaker_" + std::to_string(n);
      auto l = line("b" + std::to_string(n), texts[n], provider);
      // The first line runs from 1000 to 3000 and the second from 4000 to 6000, so the two voices
      // do not overlap.
      l.timestamp = 1'000 + 3'000 * n;
      l.end_timestamp = l.timestamp + 2'000;
      l.speaker_identity = identity(n);
      lines.push_back(std::move(l));
    }
    return lines;
  }
  // A voice is identified by the attempt together with the provider's label. Lines and summary
  // tags both use this function, which lets a tag find the voice of a line.
  static storage::SpeakerIdentity identity(int n) {
    return {std::string(testing::kScriptAttempt), "speaker_" + std::to_string(n)};
  }

  // A summary published before the speakers were named: its notes refer to them by tag.
  void seed_summary() {
    // Must run after seed_meeting(), whose empty transcript it replaces with the two lines the
    // summary cites.
    const auto lines = meeting_lines();
    write(data(kMeeting) / "transcript.json", *storage::serialize_transcript_lines_pretty(lines));
    summary::ParticipantList list;
    list.identities = {identity(0), identity(1)};
    const std::string ann = summary::speaker_reference_tag(identity(0));
    const std::string sam = summary::speaker_reference_tag(identity(1));
    // The notes hold reference tags instead of names, and the empty SpeakerNames says that nobody
    // is named yet. The action item cites line b1, spoken by the second voice.
    ASSERT_TRUE(summary::create_summary_document(
        root(), kMeeting,
        "## Participants\n" + summary::participants_reference_tag(list) + "\n\n## Action Items\n- " + sam +
            " sends the draft.\n",
        {summary::SummaryCitationItem{sam + " sends the draft", {"b1"}, {}, true, std::nullopt}}, storage::SpeakerNames{},
        lines));
  }

  // The finished attempt with the engine's own name for Ann, committed through the app's namer.
  void commit(const attribution::ArchiveClockEvidence& evidence) {
    auto attempt = std::make_shared<FinishedBatchAttempt>();
    attempt->record = attempt_record();
    attempt->allows_automatic_naming = true;
    attempt->origin = BatchAttemptOrigin{storage::StorageRoot::account(kUser, account_folder(kUser)), folder(kMeeting), kMeeting};
    // The engine's inference over the two voices is cut down to a single name. The other voice is
    // left unnamed on purpose, so its name can only come from the server's verdict.
    auto own = attribution::infer_batch_speaker_identities(evidence, 2);
    std::erase_if(own.assignments, [](const auto& a) { return a.name != "Ann Lee"; });
    ASSERT_EQ(own.assignments.size(), 1u);
    attempt->own_attribution = std::move(own);
    // There is no shell in this handle: the namer gets the states it needs from naming_states
    // alone.
    const host::AppHandle app{nullptr, &naming_states};
    auto done = testing::run(manager->commit_batch_attempt(attempt, meeting_lines(), false, true, recording::app_batch_speaker_namer(app)));
    ASSERT_TRUE(done) << done.error().message();
    ASSERT_EQ(done->kind, BatchCommitOutcome::Kind::Committed);
  }

  static testing::PeerProcess* s_peer;
  GtkHost* host = nullptr;
  std::shared_ptr<SessionManager> manager = std::make_shared<SessionManager>(root());
  // Overrides the product server's address for as long as the fixture object lives.
  settings::ScopedProductServerBaseUrl server{s_peer->url("")};
  std::shared_ptr<account::TokenStore> tokens =
      std::make_shared<account::TokenStore>(std::make_shared<platform::MemorySecretStore>());
  host::StateRegistry naming_states;
};

testing::PeerProcess* FinishedMeetingSpeakersTest::s_peer = nullptr;

// Passes the working folder to the child process. Its absence tells the child test that it was
// started in an ordinary run.
constexpr const char* kReopenDir = "QV_FINISHED_SPEAKERS_REOPEN_DIR";
const char* kShowLastLine = "[...document.querySelectorAll('.meetings-line')].at(-1).scrollIntoView({block: 'end'}); return 1;";
const char* kSpeakers = "return [...document.querySelectorAll('.meetings-line .meetings-speaker')].map(s => s.textContent);";

TEST_F(FinishedMeetingSpeakersTest, TheOpenedMeetingShowsTheEnginesNameAndTheVerdicts) {
  // The order matters: the evidence needs the seeded journal, the summary needs the meeting, and
  // both the evidence loader and the peer's answer must be ready before the commit asks for names.
  const auto evidence = seed_meeting();
  seed_summary();
  // The loader refers to the local evidence, which is declared earlier and therefore outlives it.
  speaker_evidence::ScopedArchiveClockEvidenceLoader loader([&evidence](const auto&) { return evidence; });
  testing::answer_remote_voices_naming(*s_peer, {{"json", testing::remote_voices_verdict()}, {"echo_request_id", true}});
  commit(evidence);
  auto names = storage::load_speaker_names(root(), kMeeting);
  ASSERT_TRUE(names) << names.error().message();
  std::vector<std::string> policies;
  // The policy id shows where a name came from: the timeline policy for the engine's own
  // inference, the other for the server's verdict. Comparing names alone would not tell the two
  // apart.
  for (const auto& a : names->assignments) policies.push_back(a.name + " " + a.provenance->assignment.policy_id);
  EXPECT_EQ(policies, (std::vector<std::string>{"Ann Lee teams-batch-timeline-v3", "Sam Roe teams-batch-zav-v1"}));
  // The window opens without the product server's key file: no agent server is started for it.
  settings::install_self_check_api_keys(std::nullopt);

  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  const std::string row = std::string("[data-meeting-id=\"") + kMeeting + "\"]";
  // The meeting's row must be present before it can be clicked.
  ASSERT_TRUE(host->shows("chatbot", "return document.querySelector('" + row + "') !== null;", true));
  ASSERT_TRUE(host->click("chatbot", row));
  EXPECT_TRUE(host->shows("chatbot", kSpeakers, Json::array({"Ann Lee", "Sam Roe"})));
  // Both kinds of tag are resolved: the participants tag becomes the list of names, and the second
  // voice's tag becomes that name at the start of its sentence.
  EXPECT_TRUE(host->shows("chatbot", "return [...document.querySelectorAll('.meetings-note p')].map(p => p.textContent);",
                          Json::array({"Ann Lee, Sam Roe", "Sam Roe sends the draft."})));
  EXPECT_TRUE(testing::pictured_scrolled(*host, "chatbot", "meeting-named-after-finish", kShowLastLine, {".meetings-line"}));
  (void)host->eval("chatbot", "document.querySelector('.meetings-summary').scrollIntoView({block: 'start'}); return 1;");
  // The scrolled summary may not be painted at once, so the picture is tried repeatedly. If it
  // never succeeds, one more attempt supplies the failure message.
  EXPECT_TRUE(testing::wait_until([&] {
    return static_cast<bool>(testing::pictured(*host, "chatbot", "meeting-summary-named-after-finish", {".meetings-summary"}));
  })) << testing::pictured(*host, "chatbot", "meeting-summary-named-after-finish", {".meetings-summary"}).message();
  (void)host->shell().close_window("chatbot");

  // A later process, with a key of its own, cannot check this one's signed record: it derives
  // the names again from the evidence and the receipt.
  testing::TempDir work;
  // The child has no fixture of its own to tell it where the account's files are, so the path is
  // handed over in a file.
  testing::write_file(work / "account-folder", account_folder(kUser).string());
  // Starts this same test program again through /proc, limited to the child test. The parent's
  // process id stays valid because the parent is waiting for the child.
  EXPECT_TRUE(testing::child_succeeds(
      {.argv = {fmt::format("/proc/{}/exe", ::getpid()), "--gtest_filter=FinishedMeetingSpeakersReopenChild.*"},
       .env = {{kReopenDir, work.path().string()}}}));
  EXPECT_EQ(testing::read_file(work / "speakers.json"), R"(["Ann Lee","Sam Roe"])");
}

// Run by TheOpenedMeetingShowsTheEnginesNameAndTheVerdicts: opens the meeting and writes the
// speakers of its lines.
TEST(FinishedMeetingSpeakersReopenChild, OpensTheMeeting) {
  // In an ordinary run of all tests the variable is not set and the test skips itself.
  const char* dir = std::getenv(kReopenDir);
  if (!dir) GTEST_SKIP() << "runs inside FinishedMeetingSpeakersTest";
  const std::filesystem::path work(dir);
  const auto root = storage::StorageRoot::account(MeetingStoreTest::kUser, testing::read_file(work / "account-folder"));
  // The child opens the parent's account data directly, so it has to select the account that the
  // data belongs to.
  storage::set_active_account_scope(MeetingStoreTest::kUser);
  speaker_evidence::install_speaker_history_secrets(std::make_shared<platform::MemorySecretStore>(), "com.quorvil.test");
  speaker_evidence::ScopedArchiveClockEvidenceLoader loader(
      [](const speaker_evidence::ClockEvidenceRequest& request) { return meeting_evidence(*request.data_dir); });
  auto state = speaker_evidence::load_speaker_state(root, kMeeting);
  ASSERT_TRUE(state) << state.error().message();
  Json speakers = Json::array();
  // A line without a speaker adds an empty string, so the array keeps one element per line and the
  // parent's comparison shows which name is absent.
  for (const auto& l : state->lines) speakers.push_back(l.speaker.value_or(""));
  testing::write_file(work / "speakers.json", speakers.dump());
}

}  // namespace finished_meeting_speakers_test
}  // namespace quorvil::sessions
