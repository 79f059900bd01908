// Recordings killed at random moments, against a real PulseAudio server with speech playing
// and the fake realtime speech service: a child process (this test binary, running the
// disabled child test below) records, pauses, resumes or finishes and reports what the
// windows were shown; the parent kills it with SIGKILL (a few children at a time, each at its
// own moment), runs the start-up pass over what it left and checks that every meeting loads,
// no file is torn, the audio reaches to at most a second before the kill and every line
// shown is kept.
//
// QUORVIL_CRASH_KILLS sets the number of kills (20 by default; 200 for the full loop).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "capture/audio_pipeline_state.h"
#include "platform/audio/linux/pulse_backend.h"
#include "recording/capture_services_state.h"
#include "sessions/session_listing.h"
#include "speaker_evidence/archive_clock.h"
#include "storage/capture_recovery.h"
#include "storage/session_record.h"
#include "support/child_output.h"
#include "support/pulse_server.h"
#include "support/recording_app.h"
#include "support/wait.h"

namespace quorvil::recording {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void say(const std::string& line) {
  std::printf("@@ %s\n", line.c_str());
  std::fflush(stdout);
}

std::string env_or(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// ---- The child ----

class RecordingCrashChild : public RecordingTest {};

// Runs only when the parent starts it; it never ends by itself before the kill.
TEST_F(RecordingCrashChild, DISABLED_RecordsUntilKilled) {
  const std::string mode = env_or("QUORVIL_CRASH_MODE", "record");
  std::mt19937 random(static_cast<unsigned>(std::stoul(env_or("QUORVIL_CRASH_SEED", "1"))));
  use_audio(platform::audio::linux_pulse::make_pulse_audio_backend());
  harness.states().state<CaptureServicesState>().services.archive_clock =
      std::make_shared<speaker_evidence::ArchiveClockFiles>();
  set_keys(env_or("QUORVIL_CRASH_REALTIME", ""));
  settings::AsrTranscriptionSettings asr;
  asr.use_custom_audio_capture = true;
  asr.cloud_stt_mode = settings::CloudSttMode::RealtimeBatch;
  set_asr(asr);
  say("root " + account_folder(7).string());

  say("starting " + std::to_string(now_ms()));
  auto started = harness.call("start_recording", {{"sessionName", "Crash"}}, {}, 120s);
  ASSERT_TRUE(started && started->ok);
  say("started " + std::to_string(now_ms()));

  // The kept audio, which outlives the capture.
  const auto kept = kept_buffer();
  ASSERT_TRUE(kept);
  std::size_t shown = 0;
  std::uint64_t kept_bytes = 0;
  auto report_lines = [&] {
    const auto lines = payloads("transcript:line");
    for (; shown < lines.size(); ++shown) {
      if (lines[shown]["isFinal"] == true && lines[shown]["text"] != "") say("line " + lines[shown]["text"].get<std::string>());
    }
    if (const auto size = kept->size(); size != kept_bytes) {
      kept_bytes = size;
      say("kept " + std::to_string(now_ms()) + " " + std::to_string(size));
    }
  };
  auto run_for = [&](std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      report_lines();
      std::this_thread::sleep_for(20ms);
    }
  };
  std::uniform_int_distribution<int> span(300, 1500);
  for (int round = 0;; ++round) {
    run_for(std::chrono::milliseconds(span(random)));
    if (mode == "finish" && round == 1) {
      say("finishing " + std::to_string(now_ms()));
      (void)harness.call("finish_recording", {}, {}, 120s);
      run_for(24h);
    }
    if (random() % 2 == 0) {
      say("pausing " + std::to_string(now_ms()));
      (void)harness.call("pause_recording", {}, {}, 60s);
      run_for(std::chrono::milliseconds(span(random)));
      (void)harness.call("resume_recording", {}, {}, 60s);
      say("resumed " + std::to_string(now_ms()));
    }
  }
}

// ---- The parent ----

struct ChildReport {
  fs::path root;
  std::optional<std::int64_t> started;
  std::optional<std::int64_t> finishing;
  std::vector<std::pair<std::int64_t, std::int64_t>> pauses;  // [pausing, resumed or kill]
  std::vector<std::string> lines;
  std::optional<std::pair<std::int64_t, std::uint64_t>> kept;  // the last size of the kept audio, and when
};

ChildReport parse_report(const std::string& out, std::int64_t killed_at) {
  ChildReport report;
  std::istringstream in(out);
  std::string text;
  while (std::getline(in, text)) {
    if (!text.starts_with("@@ ")) continue;
    const auto space = text.find(' ', 3);
    const std::string word = text.substr(3, space - 3);
    const std::string rest = space == std::string::npos ? "" : text.substr(space + 1);
    if (word == "root") report.root = rest;
    if (word == "line") report.lines.push_back(rest);
    if (word == "kept") {
      const auto gap = rest.find(' ');
      report.kept = {std::stoll(rest.substr(0, gap)), std::stoull(rest.substr(gap + 1))};
    }
    if (word == "started") report.started = std::stoll(rest);
    if (word == "finishing") report.finishing = std::stoll(rest);
    if (word == "pausing") report.pauses.emplace_back(std::stoll(rest), killed_at);
    if (word == "resumed" && !report.pauses.empty()) report.pauses.back().second = std::stoll(rest);
  }
  return report;
}

// The milliseconds of audio a kill should leave: all that was kept at the last report, and
// the recording time since then. A pause keeps what was captured up to its request and
// nothing from then to its resume, so the paused time since the report is left out; once the
// finish began nothing is added.
std::int64_t expected_audio_ms(const ChildReport& report, std::int64_t killed_at) {
  if (!report.kept) return 0;
  const auto [reported_at, bytes] = *report.kept;
  std::int64_t recorded = std::max<std::int64_t>(0, killed_at - reported_at);
  for (const auto& [pausing, resumed] : report.pauses) {
    recorded -= std::max<std::int64_t>(0, std::min(resumed, killed_at) - std::max(pausing, reported_at));
  }
  return static_cast<std::int64_t>(bytes / 32) + (report.finishing ? 0 : recorded);
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// What a kill should leave, by the moment it came at: the last report said 1,000 ms were kept
// at 1,000 ms.
TEST(RecordingCrashLoss, TheExpectedAudioCountsOnlyTheRecordingTimeAfterTheLastReport) {
  struct Case {
    const char* moment;
    std::int64_t reported_at, killed_at;
    std::vector<std::pair<std::int64_t, std::int64_t>> pauses;
    std::optional<std::int64_t> finishing;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"recording", 1000, 1200, {}, std::nullopt, 1200},
      {"paused at the kill", 1000, 1500, {{1100, 1500}}, std::nullopt, 1100},
      {"resumed, nothing kept since", 1000, 1900, {{1100, 1800}}, std::nullopt, 1200},
      {"kept while the pause took hold, then resumed", 1150, 1900, {{1100, 1800}}, std::nullopt, 1100},
      {"kept after an earlier pause", 1000, 1200, {{500, 800}}, std::nullopt, 1200},
      {"resumed twice, nothing kept since", 1000, 2500, {{1100, 1500}, {1900, 2400}}, std::nullopt, 1600},
      {"finishing", 1000, 1500, {}, 1100, 1000},
  };
  for (const auto& c : cases) {
    ChildReport report;
    report.kept = {c.reported_at, 32000};
    report.pauses = c.pauses;
    report.finishing = c.finishing;
    EXPECT_EQ(expected_audio_ms(report, c.killed_at), c.expected) << c.moment;
  }
}

// Milliseconds of audio in the meeting's WAV files; none when one is torn.
std::optional<std::int64_t> wav_milliseconds(const fs::path& folder) {
  std::int64_t bytes = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder / "audio", ec)) {
    if (entry.path().extension() != ".wav") continue;
    const std::string wav = read_text(entry.path());
    if (wav.size() < 44 || wav.substr(0, 44) != storage::recovery_wav_header(wav.size() - 44)) return std::nullopt;
    bytes += static_cast<std::int64_t>(wav.size() - 44);
  }
  return bytes / 32;
}

// The audio one kill lost, and the moment of the recording it came at.
struct Loss {
  std::int64_t ms = 0;
  std::string moment;
};

struct Tally {
  int kills = 0, recovered = 0, torn = 0, lost_lines = 0, unloadable = 0;
  std::vector<Loss> audio_loss;

  void add(const Tally& other) {
    kills += other.kills;
    recovered += other.recovered;
    torn += other.torn;
    lost_lines += other.lost_lines;
    unloadable += other.unloadable;
    audio_loss.insert(audio_loss.end(), other.audio_loss.begin(), other.audio_loss.end());
  }
};

// One kill: its number in the loop (which sets what the child is doing), the child's seed and
// the seed of the moment the parent kills at.
struct Kill {
  int run = 0;
  unsigned child_seed = 0;
  unsigned moment_seed = 0;
};

// Children recording at once, each killed at a moment of its own: a kill waits mostly for its
// moment, so they share the waiting, not the checks.
constexpr int kKillsAtOnce = 4;

class RecordingCrashTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.running()) << server.error(); }
  // Starts a child, kills it and checks what the next start finds in its folder.
  void kill_and_check(const Kill& kill, const std::string& realtime_url, Tally& tally);

  testing::PulseServer server;
  testing::TempDir scripts;
};

void RecordingCrashTest::kill_and_check(const Kill& kill, const std::string& realtime_url, Tally& tally) {
  const std::string mode = kill.run % 5 == 3 ? "start" : kill.run % 5 == 4 ? "finish" : "record";
  SCOPED_TRACE(mode + " run " + std::to_string(kill.run));
  std::mt19937 random(kill.moment_seed);
  auto options = testing::disabled_test_child("RecordingCrashChild.DISABLED_RecordsUntilKilled",
                                              {{"QUORVIL_CRASH_MODE", mode},
                                               {"QUORVIL_CRASH_SEED", std::to_string(kill.child_seed)},
                                               {"QUORVIL_CRASH_REALTIME", realtime_url}});
  options.new_process_group = true;
  auto child = core::ChildProcess::spawn(options);
  ASSERT_TRUE(child) << child.error().message;
  // Its reports, read as they come.
  testing::ChildOutput output(child->stdout_fd());
  auto saw = [&](const std::string& word) { return output.holds("@@ " + word + " "); };
  // The moment of the kill: early in the start, during the finish, or while recording.
  std::uniform_int_distribution<int> early(0, 100), finishing(0, 400), recording(300, 4000);
  bool ready = false;
  if (mode == "start") {
    ready = testing::wait_until([&] { return saw("starting"); }, 120s);
    std::this_thread::sleep_for(std::chrono::milliseconds(early(random)));
  } else if (mode == "finish") {
    ready = testing::wait_until([&] { return saw("finishing"); }, 120s);
    std::this_thread::sleep_for(std::chrono::milliseconds(finishing(random)));
  } else {
    ready = testing::wait_until([&] { return saw("started"); }, 120s);
    std::this_thread::sleep_for(std::chrono::milliseconds(recording(random)));
  }
  const std::int64_t killed_at = now_ms();
  child->signal(SIGKILL);
  (void)child->wait();
  const std::string out = output.whole();
  ASSERT_TRUE(ready) << out;
  ++tally.kills;
  const auto report = parse_report(out, killed_at);
  ASSERT_FALSE(report.root.empty()) << out;

  // The next start, over the account folder the child recorded into.
  const fs::path data_home = report.root.parent_path().parent_path();
  const auto root = storage::StorageRoot::fixed(report.root);
  ASSERT_TRUE(sessions::reconcile_interrupted_sessions(root));
  auto listed = sessions::list_session_metadata(root, std::nullopt);
  ASSERT_TRUE(listed);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(report.root, ec)) {
    const fs::path folder = entry.path();
    const std::string id = folder.filename().string();
    if (!fs::exists(folder / "session.json")) {
      // A folder the kill left before its record: nothing of the user's is in it.
      if (fs::exists(folder / "audio") || fs::exists(folder / "data" / "realtime_transcript.json")) ++tally.unloadable;
      continue;
    }
    if (auto loaded = storage::load_session_metadata(root, id); !loaded) {
      ++tally.unloadable;
      ADD_FAILURE() << "does not load: " << folder << ": " << loaded.error().message();
      for (const auto& file : fs::recursive_directory_iterator(folder)) ADD_FAILURE() << file.path();
    }
    for (const auto& file : fs::recursive_directory_iterator(folder)) {
      if (file.path().extension() == ".json" && core::Json::parse(read_text(file.path()), nullptr, false).is_discarded()) {
        ++tally.torn;
        ADD_FAILURE() << "torn: " << file.path();
      }
    }
    // The clock's index and run record are the old or the new file, never a torn one; a
    // journal the kill cut off is no evidence but harms nothing.
    for (const auto& file : fs::directory_iterator(folder / "data", ec)) {
      const auto name = file.path().filename().string();
      if (!name.starts_with("speaker-clock") || file.path().extension() != ".json") continue;
      const bool whole = name == "speaker-clock.json" ||
                         read_text(file.path()).find("\"state\": \"recording\"") != std::string::npos ||
                         speaker_evidence::load_clock_seal(file.path()).has_value();
      if (!whole) {
        ++tally.torn;
        ADD_FAILURE() << "torn clock record: " << file.path();
      }
    }
    const auto audio_ms = wav_milliseconds(folder);
    if (!audio_ms) {
      ++tally.torn;
      ADD_FAILURE() << "torn audio in " << folder;
      continue;
    }
    auto receipt = storage::verify_capture_recovery(root, id);
    if (receipt && *receipt) {
      ++tally.recovered;
      const bool is_listed = std::any_of(listed->begin(), listed->end(), [&](const auto& r) { return r.id == id; });
      EXPECT_TRUE(is_listed || (*receipt)->pcm_bytes == 0) << id;
    }
    // Every line shown is kept, in the live transcript or the committed one.
    std::string kept = read_text(folder / "data" / "realtime_transcript.json") + read_text(folder / "data" / "transcript.json");
    for (const auto& text : report.lines) {
      if (kept.find("\"" + text + "\"") == std::string::npos) {
        ++tally.lost_lines;
        ADD_FAILURE() << "line lost: " << text;
      }
    }
    // The audio reaches to the kill.
    if (report.kept) {
      const auto [reported_at, bytes] = *report.kept;
      const std::int64_t loss = expected_audio_ms(report, killed_at) - *audio_ms;
      std::ostringstream moment;
      moment << mode << " run " << kill.run << ": killed " << (report.started ? killed_at - *report.started : -1)
             << " ms after the start, " << killed_at - reported_at << " ms after the kept audio grew to "
             << bytes / 32 << " ms";
      if (report.finishing) moment << ", " << killed_at - *report.finishing << " ms into the finish";
      for (const auto& [pausing, resumed] : report.pauses) {
        moment << ", paused from " << pausing - killed_at << " to " << resumed - killed_at << " ms";
      }
      moment << "; " << *audio_ms << " ms on disk";
      tally.audio_loss.push_back({loss, moment.str()});
    }
  }
  fs::remove_all(data_home, ec);
}

TEST_F(RecordingCrashTest, KilledRecordingsKeepTheirAudioToOneSecondAndEveryShownLine) {
  const int kills = std::stoi(env_or("QUORVIL_CRASH_KILLS", "20"));
  // Speech into the microphone for as long as the loop runs.
  auto speech = server.speech("crash", "The quarterly numbers are ready for review and the budget is approved.");
  ASSERT_TRUE(speech) << speech.error().message;
  std::atomic<bool> playing{true};
  std::thread player([&] {
    while (playing.load()) (void)server.play("mic_feed", *speech);
  });
  // A line for every second of audio a connection receives.
  core::Json after_audio = core::Json::array();
  for (int k = 1; k <= 60; ++k) {
    const std::string text = "line " + std::to_string(k);
    const core::Json words = core::Json::array({core::Json{{"text", "line"}, {"start", 0.1}, {"end", 0.3}},
                                                core::Json{{"text", std::to_string(k)}, {"start", 0.4}, {"end", 0.7}}});
    const core::Json frame = {{"message_type", "committed_transcript_with_timestamps"}, {"text", text}, {"words", words}};
    after_audio.push_back({{"bytes", 32000 * k}, {"frames", core::Json::array({frame})}});
  }
  std::ofstream(scripts / "script.json") << core::Json{{"after_audio", after_audio}}.dump();
  auto peer = testing::PeerProcess::start("realtime_stt_peer.py", {"--script", (scripts / "script.json").string()});
  ASSERT_TRUE(peer) << peer.error().message;

  const std::string realtime_url = peer->url("/v1/speech-to-text/realtime", "ws");
  std::mt19937 random(static_cast<unsigned>(::getpid()));
  std::vector<Kill> planned;
  for (int run = 0; run < kills; ++run) {
    const unsigned child_seed = random();
    planned.push_back({run, child_seed, static_cast<unsigned>(random())});
  }
  Tally tally;
  std::mutex tally_mutex;
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> killers;
  for (int k = 0; k < kKillsAtOnce; ++k) {
    killers.emplace_back([&] {
      for (std::size_t i; (i = next++) < planned.size();) {
        Tally mine;
        kill_and_check(planned[i], realtime_url, mine);
        std::lock_guard lock(tally_mutex);
        tally.add(mine);
      }
    });
  }
  for (auto& killer : killers) killer.join();
  playing.store(false);
  player.join();

  auto losses = tally.audio_loss;
  std::sort(losses.begin(), losses.end(), [](const Loss& a, const Loss& b) { return a.ms < b.ms; });
  std::vector<std::int64_t> loss;
  for (const auto& one : losses) loss.push_back(one.ms);
  // The kills that lost the most, with their moments.
  for (auto worst = losses.rbegin(); worst != losses.rend() && worst - losses.rbegin() < 5; ++worst) {
    std::printf("audio lost %lld ms: %s\n", static_cast<long long>(worst->ms), worst->moment.c_str());
  }
  auto at = [&](double q) { return loss.empty() ? 0 : loss[static_cast<std::size_t>(q * (loss.size() - 1))]; };
  std::printf("kills=%d recovered=%d torn=%d unloadable=%d lost_lines=%d audio_loss_ms p50=%lld p99=%lld max=%lld\n",
              tally.kills, tally.recovered, tally.torn, tally.unloadable, tally.lost_lines,
              static_cast<long long>(at(0.5)), static_cast<long long>(at(0.99)),
              static_cast<long long>(loss.empty() ? 0 : loss.back()));
  EXPECT_EQ(tally.torn, 0);
  EXPECT_EQ(tally.unloadable, 0);
  EXPECT_EQ(tally.lost_lines, 0);
  EXPECT_LE(loss.empty() ? 0 : loss.back(), 1000);
}

}  // namespace
}  // namespace quorvil::recording
