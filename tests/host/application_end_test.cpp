// The application ends (its state, then its shell, go) while a command of each kind is in its
// work: a recording capturing, an agent turn waiting for the model's answer through the real
// agent server, an import waiting for its transcription, an export writing its document. Each
// command is answered why it did not finish, or with what it did when it finished first, and
// nothing it started runs on: no task reaches what went, no capture stream and no child process
// is left.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "batch_transcription/batch_transcription.h"
#include "core/json.h"
#include "core/process.h"
#include "host/chat_cancel_state.h"
#include "recording/capture_services_state.h"
#include "recording/finish_stages.h"
#include "sessions/session_manager.h"
#include "settings/api_keys_config.h"
#include "settings/settings_state.h"
#include "storage/session_record.h"
#include "storage/storage_root.h"
#include "storage/transcript_store.h"
#include "support/agent_sidecar.h"
#include "support/batch_stt_peer.h"
#include "support/command_harness.h"
#include "support/peer_process.h"
#include "support/profile_peer.h"
#include "support/pulse_server.h"
#include "support/recording_app.h"
#include "support/summary_meeting.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using core::Json;

constexpr auto kLimit = std::chrono::minutes(3);

std::string ended_answer(const std::string& command) {
  return "command " + command + " failed: the application ended before the command finished";
}

// This process's children, with their names.
std::map<pid_t, std::string> child_processes() {
  std::map<pid_t, std::string> out;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(task.path() / "children");
    for (pid_t pid; in >> pid;) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      std::getline(comm, name);
      out[pid] = name;
    }
  }
  return out;
}

std::string children_beyond(const std::map<pid_t, std::string>& before) {
  std::string out;
  for (const auto& [pid, name] : child_processes()) {
    if (!before.contains(pid)) out += std::to_string(pid) + " " + name + "; ";
  }
  return out;
}

// Whether some thread waits to take `mutex`, held by the caller: the futex word of a glibc mutex
// is 2 from the moment a second thread asks for it until it is released.
bool someone_waits_for(std::mutex& mutex) { return mutex.native_handle()->__data.__lock > 1; }

// One application over the real command table, its states as the desktop application has
// them for these commands, its shell's loop on a thread of its own, and the suite's agent
// server with the fake model behind its relay.
class ApplicationEndTest : public testing::ProgramAgentTest {
 protected:
  bool shares_server() const override { return true; }

  void SetUp() override {
    ProgramAgentTest::SetUp();
    env.set("QUORVIL_SESSIONS_DIR", (root / "sessions").string())
        .set("OPENCODE_PROMPTS_DIR", testing::prompt_documents_dir().string());
    testing::script_peer(model(), {{"/api/model-job-profiles",
                                    {{{"json", testing::profile_document_json(
                                                   {{"task_execution", testing::relay_profile_json("gpt-relay")},
                                                    {"meeting_summary", testing::toolless_relay_profile_json()}})}}}}});
    ASSERT_NO_FATAL_FAILURE(start_shared_from_key_file(root / "api_keys.toml"));
    auto parsed = settings::parse_api_keys_config(testing::read_file(root / "api_keys.toml"));
    ASSERT_TRUE(parsed) << parsed.error().message;
    keys = *parsed;
    keys.asr.elevenlabs.api_key = "test-key";
    keys.asr.elevenlabs.server_base_url = "http://127.0.0.1:9";
    keys.asr.elevenlabs.ws_url = std::string(recording::kNoRealtimeService);
    keys.asr.elevenlabs.batch_url = "http://127.0.0.1:9/v1/speech-to-text";
    store = storage::StorageRoot::active_account(root / "sessions");
  }

  void TearDown() override {
    if (held.owns_lock()) held.unlock();
    std::ofstream(files.path() / "release") << "go";
    if (harness) end_application();
    settings::install_self_check_api_keys(std::nullopt);
    ProgramAgentTest::TearDown();
  }

  const testing::PeerProcess& model() { return shared_model(); }

  void open_application() {
    settings::install_self_check_api_keys(keys);
    harness.emplace();
    auto manager = std::make_shared<sessions::SessionManager>(store);
    recording::manage_recording_states(harness->states(), manager, {audio, power, secrets});
    harness->states().manage(std::make_shared<settings::ConfigWrapper>(recording::realtime_recording_config()));
    harness->states().manage(std::make_shared<batch_transcription::BatchTranscriptionState>(
        batch_transcription::BatchTranscriptionState{0ms}));
    harness->states().manage(std::make_shared<ChatCancelState>());
    harness->states().manage(std::make_shared<recording::FinishStagesState>());
    loop = std::thread([shell = &harness->shell()] { shell->run([](const shell::RunEvent&) {}); });
  }

  // As the desktop application ends: its shell's loop returns, then its state goes (which ends
  // every task of its commands), then its shell. A lock the test holds to keep a command in its
  // work is let go once the state has begun to end them.
  void end_application() {
    harness->shell().request_exit(std::nullopt);
    if (loop.joinable()) loop.join();
    AppTasks* tasks = &harness->states().tasks();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread ending([this, ended] {
      harness.reset();
      ended->store(true);
    });
    if (held.owns_lock()) {
      // The scope cannot finish closing while the held command's work waits for the lock.
      EXPECT_TRUE(testing::wait_until([&] { return tasks->closing(); }, kLimit));
      held.unlock();
    }
    if (!testing::wait_until([&] { return ended->load(); }, kLimit)) {
      ADD_FAILURE() << "the application's end still waits for a task of its commands";
      // The process ends with the test's failure rather than with this wait.
      std::fflush(nullptr);
      std::_Exit(1);
    }
    ending.join();
  }

  bool model_asked(const std::string& text) {
    for (const auto& request : testing::peer_requests(model())) {
      const auto& body = request["body"];
      if (body.is_string() && body.get<std::string>().find(text) != std::string::npos) return true;
    }
    return false;
  }

  void silent_realtime_service() {
    const auto script = files.path() / "silent.json";
    std::ofstream(script) << R"({"after_audio":[]})";
    auto peer = testing::PeerProcess::start("realtime_stt_peer.py", {"--script", script.string()});
    ASSERT_TRUE(peer) << peer.error().message;
    realtime.emplace(std::move(*peer));
    keys.asr.elevenlabs.ws_url = realtime->url("/v1/speech-to-text/realtime", "ws");
  }

  // A spoken MP3 and the batch speech service holding its answer until the test ends.
  void held_transcription() {
    const auto wav = files.path() / "talk.wav";
    auto spoken = testing::speak_into_wav(wav, "We agreed to ship the roadmap in October.");
    ASSERT_TRUE(spoken) << spoken.error().message;
    talk = files.path() / "talk.mp3";
    auto encoded = core::run_process({.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", wav.string(),
                                               "-c:a", "libmp3lame", "-f", "mp3", talk.string()}},
                                     60s);
    ASSERT_TRUE(encoded && encoded->status.success()) << (encoded ? encoded->err : encoded.error().message);
    fs::create_directories(files.path() / "peer");
    auto peer = testing::BatchSttPeer::start(
        files.path() / "peer",
        Json::array({Json{{"status", 200},
                          {"json", Json{{"language_code", "en"}, {"text", ""}, {"words", Json::array()}}},
                          {"hold_until", (files.path() / "release").string()}}}));
    ASSERT_TRUE(peer) << peer.error().message;
    batch.emplace(std::move(*peer));
    keys.asr.elevenlabs.batch_url = batch->url();
  }

  // A finished meeting with a summary to export.
  void summarised_meeting(const std::string& id) {
    storage::SessionMetadata record;
    record.id = id;
    record.name = "Budget review";
    record.state = storage::SessionState::Completed;
    record.created_at = "2026-03-01T10:00:00+00:00";
    record.updated_at = "2026-03-01T11:00:00+00:00";
    fs::create_directories(storage::session_dir_path(store, id) / "data");
    auto saved = storage::save_session_metadata(store, record);
    ASSERT_TRUE(saved) << saved.error().message();
    testing::write_file(storage::session_dir_path(store, id) / "summary.md",
                        "# Budget review\n\n## Decisions\n- The budget of 40,000 euros is approved.\n");
  }

  testing::TempDir files;
  settings::ApiKeysConfig keys = settings::default_app_config();
  storage::StorageRoot store = storage::StorageRoot::fixed("/nonexistent");
  std::shared_ptr<platform::audio::fake::FakeAudioBackend> audio = recording::make_test_audio();
  std::shared_ptr<platform::power::FakePowerAssertion> power = std::make_shared<platform::power::FakePowerAssertion>();
  std::shared_ptr<platform::MemorySecretStore> secrets = std::make_shared<platform::MemorySecretStore>();
  std::optional<testing::PeerProcess> realtime;
  std::optional<testing::BatchSttPeer> batch;
  fs::path talk;
  // A lock the test holds to keep a command in its work.
  std::unique_lock<std::mutex> held;
  std::optional<testing::CommandHarness> harness;
  std::thread loop;
};

// Each command kind in its work when the application ends. The recording's start has answered
// by then (the capture it left runs on); the others are answered that the application ended.
TEST_F(ApplicationEndTest, CommandsInTheirWorkAreAnsweredAndLeaveNothingRunningWhenTheApplicationEnds) {
  struct Row {
    const char* kind;
    std::function<void()> prepare;
    std::string command;
    std::function<Json()> payload;
    std::function<bool()> in_work;
    // Whether the command answers before the end (with its success), else with the end's error.
    bool answers_first;
  };
  const Row rows[] = {
      {"recording", [&] { silent_realtime_service(); }, "start_recording",
       [] { return Json{{"sessionName", "Weekly sync"}}; },
       [&] { return audio->microphone().streams_running() > 0 && audio->microphone().blocks_delivered() > 10; },
       true},
      {"agent turn",
       [&] {
         testing::script_replies(model(), Json::array({{{"contains", "Hold the answer"}, {"text", "Late."}, {"hold", "end"}}}));
       },
       "chat_send_message", [] { return Json{{"message", "Hold the answer"}, {"attachments", nullptr}}; },
       [&] { return model_asked("Hold the answer"); }, false},
      {"import", [&] { held_transcription(); }, "import_recording", [&] { return Json{{"filePath", talk.string()}}; },
       [&] { return batch->calls().size() == 1; }, false},
      {"export",
       [&] {
         summarised_meeting("m-export");
         held = std::unique_lock(storage::speaker_storage_lock());
       },
       "export_meeting_docx", [] { return Json{{"sessionId", "m-export"}, {"kind", "summary"}}; },
       [&] { return someone_waits_for(storage::speaker_storage_lock()); }, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind);
    ASSERT_NO_FATAL_FAILURE(row.prepare());
    const auto children_before = child_processes();
    open_application();
    auto call = harness->invoke(row.command, row.payload());
    ASSERT_TRUE(call.dispatched());
    ASSERT_TRUE(testing::wait_until(row.in_work, kLimit));
    if (row.answers_first) ASSERT_TRUE(testing::wait_until([&] { return call.answered(); }, kLimit));

    end_application();
    ASSERT_TRUE(call.answered()) << "the command was not answered once the application ended";
    auto answer = call.wait(1ms);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(call.answer_count(), 1);
    if (row.answers_first) {
      EXPECT_TRUE(answer->ok) << answer->value.dump();
    } else {
      EXPECT_FALSE(answer->ok) << answer->value.dump();
      EXPECT_EQ(answer->error_text(), ended_answer(row.command));
    }
    EXPECT_TRUE(testing::wait_until(
        [&] { return audio->microphone().streams_running() == 0 && audio->system_output().streams_running() == 0; },
        kLimit))
        << "a capture stream outlived the application";
    EXPECT_TRUE(testing::wait_until([&] { return children_beyond(children_before).empty(); }, kLimit))
        << "left running: " << children_beyond(children_before);
  }
}

}  // namespace
}  // namespace quorvil::host
