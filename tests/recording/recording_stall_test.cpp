// A recording whose whole program is stopped for a while (SIGSTOP, then SIGCONT), as a
// swapping or overloaded machine stops it: against a real PulseAudio server, a child process
// (this test binary, running the disabled child test below) records and reports how much
// audio it kept; the parent stops it for some seconds, lets it go on and has it finish. The
// sound server holds what the inputs played meanwhile and hands it over at once when the
// program goes on: the recording takes that backlog, goes on to its finish without an error,
// and keeps the audio of the whole time.
//
// QUORVIL_STALL_RUNS sets the runs of each stall (1 by default).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "capture/audio_pipeline_state.h"
#include "platform/audio/linux/pulse_backend.h"
#include "support/batch_stt_peer.h"
#include "support/child_output.h"
#include "support/pulse_server.h"
#include "support/recording_app.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::recording {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::int64_t monotonic_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---- The child ----

class RecordingStallChild : public RecordingTest {};

// Records until the file QUORVIL_STALL_FINISH appears, then finishes. Reports "kept <ms>
// <bytes>" whenever the kept audio grew, "error <code>" for every error shown while recording,
// "finish-error <code>" for those of the finish, and "finished <ok>" at the end.
TEST_F(RecordingStallChild, DISABLED_RecordsUntilToldToFinish) {
  const char* finish_file = std::getenv("QUORVIL_STALL_FINISH");
  ASSERT_TRUE(finish_file && *finish_file);
  use_audio(platform::audio::linux_pulse::make_pulse_audio_backend());
  testing::TempDir uploads;
  auto batch = testing::BatchSttPeer::start(uploads.path(), core::Json::array({core::Json{{"json", testing::two_speaker_answer()}}}));
  ASSERT_TRUE(batch) << batch.error().message;
  keys.asr.elevenlabs.batch_url = batch->url();
  record_realtime_and_batch();
  auto started = harness.call("start_recording", {{"sessionName", "Stall"}}, {}, 120s);
  ASSERT_TRUE(started && started->ok && started->value["success"] == true);
  const auto kept = kept_buffer();
  ASSERT_TRUE(kept);
  testing::report_to_parent("started");
  std::uint64_t kept_bytes = 0;
  std::size_t errors = 0;
  auto report_errors = [&](const std::string& word) {
    const auto shown = payloads("error");
    for (; errors < shown.size(); ++errors) testing::report_to_parent(word + " " + shown[errors].value("code", ""));
  };
  while (!fs::exists(finish_file)) {
    if (const auto size = kept->size(); size != kept_bytes) {
      kept_bytes = size;
      testing::report_to_parent("kept " + std::to_string(monotonic_ms()) + " " + std::to_string(size));
    }
    report_errors("error");
    std::this_thread::sleep_for(20ms);
  }
  testing::report_to_parent("kept " + std::to_string(monotonic_ms()) + " " + std::to_string(kept->size()));
  auto finished = harness.call("finish_recording", {}, {}, 120s);
  const bool ok = finished && finished->ok && finished->value["success"] == true;
  // The finish reaches no summary service: only a failed capture counts there.
  report_errors("finish-error");
  testing::report_to_parent("finished " + (ok ? std::string("ok") : finished ? finished->value.dump() : "no answer"));
  stop_everything();
}

// ---- The parent ----

// 16-bit mono at 16 kHz.
constexpr std::int64_t kBytesPerMs = 32;

class RecordingStallTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.running()) << server.error(); }

  testing::PulseServer server;
};

TEST_F(RecordingStallTest, ARecordingGoesOnThroughAStallOfTheWholeProgramAndKeepsItsAudio) {
  const int runs = testing::kill_count("QUORVIL_STALL_RUNS", 1);
  struct Case {
    std::chrono::seconds stall;
  };
  for (const Case& c : {Case{5s}, Case{10s}}) {
    for (int run = 0; run < runs; ++run) {
      SCOPED_TRACE(std::to_string(c.stall.count()) + " s stall, run " + std::to_string(run));
      testing::TempDir folder;
      const fs::path finish = folder / "finish";
      auto options = testing::disabled_test_child("RecordingStallChild.DISABLED_RecordsUntilToldToFinish",
                                                  {{"QUORVIL_STALL_FINISH", finish.string()}});
      auto child = core::ChildProcess::spawn(options);
      ASSERT_TRUE(child) << child.error().message;
      std::mutex mutex;
      std::vector<std::string> reports;
      std::vector<std::pair<std::int64_t, std::int64_t>> kept;  // when, bytes
      std::thread reader([&] {
        testing::read_child_reports(child->stdout_fd(), [&](const std::string& report) {
          std::lock_guard lock(mutex);
          reports.push_back(report);
          if (report.starts_with("kept ")) {
            const auto gap = report.find(' ', 5);
            kept.emplace_back(std::stoll(report.substr(5, gap - 5)), std::stoll(report.substr(gap + 1)));
          }
        });
      });
      auto kept_bytes = [&] {
        std::lock_guard lock(mutex);
        return kept.empty() ? 0 : kept.back().second;
      };
      auto all_reports = [&] {
        std::lock_guard lock(mutex);
        std::string out;
        for (const auto& r : reports) out += r + "\n";
        return out;
      };
      auto reported = [&](const std::string& prefix) {
        std::lock_guard lock(mutex);
        return std::any_of(reports.begin(), reports.end(), [&](const auto& r) { return r.starts_with(prefix); });
      };
      // Two seconds of audio kept before the stall.
      const bool recording = testing::wait_until([&] { return kept_bytes() >= 2000 * kBytesPerMs; }, 120s);
      std::int64_t stopped_at = 0;
      if (recording) {
        stopped_at = monotonic_ms();
        child->signal(SIGSTOP);
        std::this_thread::sleep_for(c.stall);
        child->signal(SIGCONT);
        // Three seconds of recording after it.
        std::this_thread::sleep_for(3s);
      }
      std::ofstream(finish).put('\n');
      const bool ended = testing::wait_until([&] { return reported("finished "); }, 300s);
      if (!ended) child->signal(SIGKILL);
      (void)child->wait();
      reader.join();
      ASSERT_TRUE(recording && ended) << all_reports();
      for (const auto& report : reports) {
        EXPECT_FALSE(report.starts_with("error ") || report == "finish-error AUDIO_CAPTURE_FAILED") << report;
      }
      EXPECT_TRUE(reported("finished ok")) << all_reports();
      // The audio kept from the last report before the stall (both sides read the same
      // monotonic clock) to the finish covers that time, stall included, up to what the sound
      // server had not handed over yet at the finish.
      auto before = std::find_if(kept.rbegin(), kept.rend(), [&](const auto& k) { return k.first <= stopped_at; });
      ASSERT_NE(before, kept.rend());
      const std::int64_t elapsed = kept.back().first - before->first;
      const std::int64_t kept_ms = (kept.back().second - before->second) / kBytesPerMs;
      std::printf("stall=%llds kept=%lldms elapsed=%lldms\n", static_cast<long long>(c.stall.count()),
                  static_cast<long long>(kept_ms), static_cast<long long>(elapsed));
      EXPECT_GE(kept_ms, elapsed - 1500) << "kept " << kept_ms << " ms of " << elapsed << " ms";
    }
  }
}

}  // namespace
}  // namespace quorvil::recording
