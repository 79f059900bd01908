// Recordings through the stand-in screen recorder killed while lines stream: a child process
// (this test program, running the disabled child test below) records and reports each final
// line it showed; the parent kills it with SIGKILL after a few, sees the recorder end with it,
// runs the start-up pass over what it left and checks that the meeting holds every line shown.
// Every other run records in batch mode: a few rows stream live, then the child pauses, the
// recorder adds rows during the drain, and the child is killed once they are in the meeting's
// journal, the drain still asking. All in a loopback-only network namespace, where nothing
// reaches outside.
//
// QUORVIL_RECORDER_KILLS sets the number of kills (5 by default; tests/tools/recorder-kill-loop
// asks for more).
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <random>
#include <thread>

#include "recorder_sidecar/batch_rows.h"
#include "sessions/session_listing.h"
#include "storage/session_record.h"
#include "storage/recording_files.h"
#include "storage/transcript_store.h"
#include "support/child_output.h"
#include "support/fake_recorder.h"
#include "support/loopback_namespace.h"
#include "support/recording_app.h"

namespace quorvil::recording {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- The child ----

class RecorderKillChild : public RecordingTest {};

// Runs only when the parent starts it; it never ends by itself before the kill.
TEST_F(RecorderKillChild, DISABLED_StreamsUntilKilled) {
  settings::override_api_keys_toml_path(fs::path(std::getenv("QUORVIL_RECORDER_KEYS")));
  settings::AsrTranscriptionSettings asr;
  asr.use_custom_audio_capture = false;
  asr.provider = settings::AsrProvider::Deepgram;
  const char* batch_rows = std::getenv("QUORVIL_RECORDER_BATCH_ROWS");
  asr.cloud_stt_mode = batch_rows ? settings::CloudSttMode::Batch : settings::CloudSttMode::Realtime;
  set_asr(asr);
  testing::report_to_parent("root " + account_folder(7).string());
  if (batch_rows) {
    // The drain never ends by itself before the kill.
    recorder_sidecar::BatchTimings timings;
    timings.poll_interval = 100ms;
    timings.watermark_pause = 50ms;
    timings.drain = timings.fast_drain = recorder_sidecar::DrainTimings{100ms, 600s, 600s};
    recorder_sidecar::override_batch_timings(timings);
  }
  auto started = harness.call("start_recording", {{"sessionName", "Killed"}}, {}, 120s);
  ASSERT_TRUE(started && started->ok && started->value["success"] == true);
  const std::string run = std::getenv("QUORVIL_RECORDER_RUN");
  if (batch_rows) {
    const fs::path recorder_dir = std::getenv("FAKE_RECORDER_DIR");
    const std::string id = started->value["data"]["id"].get<std::string>();
    const fs::path journal = storage::line_journal_path(storage::session_dir_path(root(), id));
    auto journaled = [&](const std::string& text) {
      auto held = storage::read_utf8_file(journal);
      return held && held->find("\"" + text + "\"") != std::string::npos;
    };
    const int live = std::stoi(batch_rows);
    const std::int64_t first_id = std::stoll(run) * 100;
    for (int i = 1; i <= live; ++i) {
      const std::string text = "run " + run + " line " + std::to_string(i);
      testing::add_recorder_transcription(recorder_dir, first_id + i, text);
      ASSERT_TRUE(testing::wait_until([&] { return journaled(text); }, 60s)) << text;
      testing::report_to_parent("line " + text);
    }
    // The pause drains until the kill.
    // The drain has begun once it asked the recorder to stop its audio (earlier runs asked too).
    auto stops = [&] {
      std::size_t n = 0;
      const std::string requests = storage::read_utf8_file(recorder_dir / "requests.jsonl").value_or(std::string());
      for (auto at = requests.find("\"/audio/stop\""); at != std::string::npos; at = requests.find("\"/audio/stop\"", at + 1)) ++n;
      return n;
    };
    const std::size_t stopped_before = stops();
    std::thread pause([&] { (void)harness.call("pause_recording", core::Json::object(), {}, 900s); });
    pause.detach();
    ASSERT_TRUE(testing::wait_until([&] { return stops() > stopped_before; }, 60s));
    for (int i = live + 1; i <= live + 2; ++i) {
      const std::string text = "run " + run + " line " + std::to_string(i);
      testing::add_recorder_transcription(recorder_dir, first_id + i, text);
      ASSERT_TRUE(testing::wait_until([&] { return journaled(text); }, 60s)) << text;
      testing::report_to_parent("line " + text);
    }
    while (true) std::this_thread::sleep_for(1s);
  }
  const fs::path emits = fs::path(std::getenv("FAKE_RECORDER_DIR")) / "emit.jsonl";
  // The socket is open once the recorder has answered its first event.
  for (int i = 1;; ++i) {
    const std::string text = "run " + run + " line " + std::to_string(i);
    auto shown = [&] {
      for (const auto& line : payloads("transcript:line")) {
        if (line["text"] == text && line["isFinal"] == true) return true;
      }
      return false;
    };
    while (!shown()) {
      std::ofstream(emits, std::ios::app) << testing::FakeRecorder::transcription(text, true).dump() << "\n";
      if (testing::wait_until(shown, 2s)) break;
    }
    testing::report_to_parent("line " + text);
  }
}

// ---- The parent ----

TEST(RecorderKillLoop, EveryLineShownIsKeptAndTheRecorderEnds) {
  if (!testing::in_loopback_namespace()) return testing::run_current_test_in_loopback_namespace();
  auto catcher = testing::OutsideCatcher::start();
  ASSERT_TRUE(catcher) << catcher.error().message;
  testing::FakeRecorder recorder;
  testing::TempDir keys;
  std::ofstream(keys / "api_keys.toml") << "[asr.deepgram]\napi_key = \"dg-key\"\n";
  std::mt19937 random(7);
  std::uniform_int_distribution<int> lines_before_kill(1, 4);
  const int kills = testing::kill_count("QUORVIL_RECORDER_KILLS", 5);
  for (int run = 0; run < kills; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::size_t launched = recorder.launches().size();
    const bool batch = run % 2 == 1;
    int wanted = lines_before_kill(random);
    std::vector<std::pair<std::string, std::optional<std::string>>> env{{"QUORVIL_RECORDER_KEYS", (keys / "api_keys.toml").string()},
                                                         {"QUORVIL_RECORDER_RUN", std::to_string(run)}};
    if (batch) {
      // Rows streamed live, then two that the drain brings.
      env.emplace_back("QUORVIL_RECORDER_BATCH_ROWS", std::to_string(wanted));
      wanted += 2;
    }
    auto options = testing::disabled_test_child("RecorderKillChild.DISABLED_StreamsUntilKilled", env);
    auto child = core::ChildProcess::spawn(options);
    ASSERT_TRUE(child) << child.error().message;
    testing::ChildOutput output(child->stdout_fd());
    const std::string last = "@@ line run " + std::to_string(run) + " line " + std::to_string(wanted) + "\n";
    const bool ready = testing::wait_until([&] { return output.holds(last); }, 120s);
    child->signal(SIGKILL);
    (void)child->wait();
    const std::string out = output.whole();
    ASSERT_TRUE(ready) << out;

    // The recorder goes with the program that started it.
    ASSERT_EQ(recorder.launches().size(), launched + 1) << out;
    const long pid = recorder.launches().back()["pid"].get<long>();
    EXPECT_TRUE(testing::wait_until([&] { return !testing::process_alive(pid); }, 60s));

    // The next start, over the account folder the child recorded into.
    const auto at = out.find("@@ root ");
    ASSERT_NE(at, std::string::npos) << out;
    const fs::path account(out.substr(at + 8, out.find('\n', at) - at - 8));
    const auto root = storage::StorageRoot::fixed(account);
    ASSERT_TRUE(sessions::reconcile_interrupted_sessions(root));
    std::string kept;
    for (const auto& entry : fs::directory_iterator(account)) {
      auto text = storage::read_utf8_file(storage::realtime_transcript_json_path(root, entry.path().filename().string()));
      if (text) kept += *text;
    }
    for (int i = 1; i <= wanted; ++i) {
      const std::string line = "run " + std::to_string(run) + " line " + std::to_string(i);
      EXPECT_NE(kept.find("\"" + line + "\""), std::string::npos) << line << " was shown and is lost";
    }
    // The killed child's own temporary folder, <temp>/quorvil-test-*/sessions/<account>.
    const fs::path child_folder = account.parent_path().parent_path();
    if (account.parent_path().filename() == "sessions" && child_folder.filename().string().starts_with("quorvil-test-")) {
      fs::remove_all(child_folder);
    }
  }
  EXPECT_TRUE((*catcher)->caught().empty());
}

}  // namespace
}  // namespace quorvil::recording
