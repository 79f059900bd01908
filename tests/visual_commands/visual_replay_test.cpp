// The replay of an imported video with real ffmpeg over short generated videos, its decisions
// put to the fake product server: the files it leaves, its progress, the order of work on one
// simulated time, and what it refuses.
#include "visual_commands/visual_replay.h"

#include <gtest/gtest.h>

#include <mutex>

#include "core/process.h"
#include "support/command_harness.h"
#include "support/product_peer.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "visual/visual_fixtures.h"

namespace quorvil::visual_commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using core::Json;

// Method and path together are the key under which the fake server's answer is set; its request
// counts are asked for by path alone.
constexpr const char* kReplayDecideRoute = "POST /api/screen-context/decide";

// Times are milliseconds from the start of the video, not from the timeline's origin. The end is
// optional so that a line without one can be built for the refusal.
storage::TranscriptLine replayed_line(const std::string& id, std::uint64_t start, std::optional<std::uint64_t> end,
                             const std::string& text) {
  storage::TranscriptLine made;
  made.id = id;
  made.timestamp = start;
  made.end_timestamp = end;
  made.text = text;
  return made;
}

// The server and the generated videos are made once and shared by the suite, because starting the
// one and encoding the other is slow. The app harness, the output folder and the recorded progress
// are new for each test, so a replay always begins with an unused folder.
class VisualReplayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_product = testing::start_suite_product_server();
    s_videos = new testing::TempDir();
    make_video("two.mp4", 2);
    make_video("five.mp4", 5);
  }
  static void TearDownTestSuite() {
    delete s_videos;
    s_product.reset();
  }

  // Draws ffmpeg's built-in test pattern at 160x90 and 10 frames a second, so no video has to be
  // kept with the tests. A failure shows ffmpeg's own error output, or the reason it could not be
  // run.
  static void make_video(const std::string& name, int seconds) {
    auto ran = core::run_process({.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                           "testsrc=size=160x90:rate=10", "-t", std::to_string(seconds), "-pix_fmt",
                                           "yuv420p", (s_videos->path() / name).string()}},
                                 60s);
    ASSERT_TRUE(ran && ran->status.success()) << (ran ? ran->err : ran.error().message);
  }

  void SetUp() override {
    // Ends the test here when the shared server did not start, before it is dereferenced below.
    ASSERT_TRUE(s_product);
    // Every decision gets the same strong answer, a visual reference of 0.95 with frame 0
    // selected, so a replay is certain to have something to capture.
    s_product->configure({{"routes",
                           {{kReplayDecideRoute,
                             {{"status", 200},
                              {"body", R"({"visual_reference": 0.95, "change_request": 0, "selected_frame_ids": [0]})"}}}}}});
    // The server outlives each test, so earlier requests are dropped; otherwise the counts
    // compared with a report would include those of other replays.
    s_product->forget();
    // Other events are ignored. The lock is shared with `progress()`, which reads the same list.
    harness.shell().set_event_observer([this](const shell::EmittedEvent& event) {
      if (event.event != "pipeline:progress") return;
      std::lock_guard lock(m_mutex);
      m_progress.push_back(event.payload);
    });
  }

  // `words` is null unless given, so a line's text is released as a whole at the line's end, and
  // the run file records a warning about missing word times.
  VisualReplayInputs inputs(const std::string& video, std::uint64_t duration_ms,
                            std::vector<storage::TranscriptLine> lines, Json words = nullptr) {
    VisualReplayInputs made;
    made.app = harness.app();
    made.video = s_videos->path() / video;
    made.ffmpeg = "ffmpeg";
    made.lines = std::move(lines);
    made.client = *visual::screen_context_decide_url(s_product->base_url(), "replay-token");
    made.visual_dir = visual_dir;
    made.words = std::move(words);
    made.duration_ms = duration_ms;
    made.timeline_origin_ms = 1'700'000'000'000;
    return made;
  }

  // Runs the replay to its end and gives up after 120 seconds, so a stuck decoder fails the test
  // instead of hanging it.
  core::Result<ReplayReport> replay(VisualReplayInputs made) { return testing::run(run_visual_replay(std::move(made)), 120s); }

  // Also checks the stage of every recorded event, so each caller gets that check without asking
  // for it.
  std::vector<std::pair<std::string, double>> progress() {
    std::lock_guard lock(m_mutex);
    std::vector<std::pair<std::string, double>> seen;
    for (const auto& payload : m_progress) {
      EXPECT_EQ(payload["stage"], "batch_transcription");
      seen.emplace_back(payload["message"].get<std::string>(), payload["percent"].get<double>());
    }
    return seen;
  }

  static inline std::unique_ptr<testing::ProductServer> s_product;
  static inline testing::TempDir* s_videos = nullptr;
  visual::fixtures::DiagnosticsMode full{true};
  testing::CommandHarness harness;
  testing::TempDir dir;
  // Must stay below `dir`: members are initialised in the order they are declared, and this path
  // is built from that one. The folder is only named here, not created.
  fs::path visual_dir = dir.path() / "data" / "visual-context";
  std::mutex m_mutex;
  std::vector<Json> m_progress;
};

TEST_F(VisualReplayTest, AVideoIsReplayedIntoScreenshotsWithItsFilesAndProgress) {
  // The later line is given first on purpose. The progress steps below still run in order of time,
  // so the replay does not rely on the order of its input.
  const std::vector lines{replayed_line("l2", 2000, 4500, "The second point is about the revenue table."),
                          replayed_line("l1", 0, 1500, "Look at this chart on the screen right now.")};
  auto report = replay(inputs("five.mp4", 5000, lines));
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->duration_ms, 5000u);
  // One frame every 2000 ms from zero and before the end: 0, 2000 and 4000 in a video of 5000 ms.
  EXPECT_EQ(report->sampled_frames, 3u);
  EXPECT_EQ(report->failed_requests, 0u);
  // How many decisions are made is left open; the report only has to agree with what the server
  // received.
  EXPECT_EQ(report->requests, s_product->count("/api/screen-context/decide"));
  EXPECT_GE(report->requests, 2u);
  EXPECT_GE(report->screenshots, 1u);
  EXPECT_TRUE(fs::exists(visual_dir / "references.json"));
  // The whole text is compared, spacing and key order included, with just the two variable counts
  // filled in from the result.
  EXPECT_EQ(testing::read_file(visual_dir / "replay-report.json"),
            fmt::format("{{\n  \"durationMs\": 5000,\n  \"sampledFrames\": 3,\n  \"requests\": {},\n"
                        "  \"failedRequests\": 0,\n  \"screenshots\": {},\n  \"simulatedDecisionLatencyMs\": 0\n}}",
                        report->requests, report->screenshots));
  // The file is checked in three parts: the text before "options", the text after it, and the
  // options themselves as parsed JSON, so their layout does not matter.
  const std::string run = testing::read_file(visual_dir / "replay-run.json");
  EXPECT_EQ(run.substr(0, run.find("\"options\"")), "{\n  \"durationMs\": 5000,\n  ");
  EXPECT_EQ(run.substr(run.find("\n  \"sameTimestampOrder\"")),
            "\n  \"sameTimestampOrder\": [\n    \"frame\",\n    \"speech\",\n    \"text_decision\",\n"
            "    \"visual_decision\"\n  ],\n  \"sampleIntervalMs\": 2000,\n  \"simulatedDecisionLatencyMs\": 0,\n"
            "  \"timelineOriginMs\": 1700000000000,\n  \"transcriptDelivery\": \"batch_finals_at_segment_end\",\n"
            "  \"version\": 1,\n  \"wordTimingWarning\": \"missing_or_invalid_word_timestamps_using_segment_end_finals\"\n}");
  EXPECT_EQ(Json::parse(run)["options"], commands::serialize_decision_options({}));

  // One event after each step of the clock (0, the line ends, the frames), then the end.
  const auto seen = progress();
  ASSERT_EQ(seen.size(), 6u);
  // The clock stops at 0, 1500, 2000, 4000, 4500 and 5000 ms, and seconds are cut to whole ones,
  // which is why 4 appears twice. The percentage runs from 15 to 29 with the time: at 1500 of 5000
  // it is 15 + 14 * 0.3 = 19.2.
  const std::vector<std::pair<std::uint64_t, double>> steps{{0, 15}, {1, 19.2}, {2, 20.6}, {4, 26.2}, {4, 27.6}, {5, 29}};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Only the beginning is compared, since the numbers of decisions and captures after it depend
    // on the run; the last event is compared in full below.
    EXPECT_EQ(seen[i].first.rfind(fmt::format("Screenshot simulation: {} / 5 seconds \u00b7 ", steps[i].first), 0), 0u)
        << seen[i].first;
    EXPECT_NEAR(seen[i].second, steps[i].second, 1e-9) << i;
  }
  EXPECT_EQ(seen.back().first, fmt::format("Screenshot simulation: 5 / 5 seconds \u00b7 {} decisions \u00b7 {} captures",
                                           report->requests, report->screenshots));

  // The folder takes one run: a second one is refused before anything starts.
  auto again = replay(inputs("five.mp4", 5000, lines));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "Replay output already contains screenshots");
  // Without the list the earlier run file still stands in the way, so deleting the screenshots'
  // list does not free the folder for another replay.
  fs::remove(visual_dir / "references.json");
  again = replay(inputs("five.mp4", 5000, lines));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "Replay output already contains a run or is unavailable");
}

TEST_F(VisualReplayTest, OnOneSimulatedTimeTheFrameComesFirstThenSpeechThenTheTextDecisionThenTheGate) {
  // The line ends at 0, the time of the first frame, so both fall on the same simulated moment and
  // only the fixed order can separate them.
  const std::vector lines{replayed_line("l1", 0, 0, "Here is the dashboard with every number on it.")};
  auto report = replay(inputs("two.mp4", 2001, lines));
  ASSERT_TRUE(report) << report.error().message;
  // The frame at 2000 is taken because the duration is 2001; with exactly 2000, as in the test of
  // the empty transcript, it is left out.
  EXPECT_EQ(report->sampled_frames, 2u);
  std::vector<std::string> order;
  for (const auto& entry : visual::fixtures::diagnostics_lines(visual_dir)) {
    if (entry.event == "replay_frame_prepared" || entry.event == "replay_transcript_released" ||
        entry.event == "visual_gate" || entry.event == "replay_finished") {
      order.push_back(entry.event);
    }
  }
  // Guards the range of three entries built next, which would run past the end of a shorter list.
  ASSERT_GE(order.size(), 4u);
  EXPECT_EQ(std::vector(order.begin(), order.begin() + 3),
            (std::vector<std::string>{"replay_frame_prepared", "replay_transcript_released", "visual_gate"}));
  EXPECT_EQ(order.back(), "replay_finished");
  const auto schedule = visual::fixtures::events_named(visual_dir, "replay_speech_schedule");
  ASSERT_EQ(schedule.size(), 1u);
  EXPECT_EQ(schedule[0]["events"], 1);
  const auto wall = visual::fixtures::events_named(visual_dir, "replay_wall_timing");
  ASSERT_EQ(wall.size(), 1u);
  EXPECT_EQ(wall[0]["completed"], true);
}

TEST_F(VisualReplayTest, AnEmptyTranscriptReplaysFramesOnly) {
  auto report = replay(inputs("two.mp4", 2000, {}));
  ASSERT_TRUE(report) << report.error().message;
  // Just the frame at 0, because a frame at the very end of the video is not sampled.
  EXPECT_EQ(report->sampled_frames, 1u);
  const auto schedule = visual::fixtures::events_named(visual_dir, "replay_speech_schedule");
  ASSERT_EQ(schedule.size(), 1u);
  EXPECT_EQ(schedule[0]["events"], 0);
  // The number of requests is left open here, and the loop also passes when there are none.
  for (const auto& request : s_product->requests()) {
    EXPECT_EQ(request["path"], "/api/screen-context/decide");
  }
}

TEST_F(VisualReplayTest, InputsOutsideTheVideoAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    std::uint64_t duration_ms;
    std::vector<storage::TranscriptLine> lines;
    std::string error;
  };
  // A line may end up to one second after the video: 3001 is the first value refused for 2000 ms.
  // Likewise 86400001 is one millisecond over 24 hours.
  const Case cases[] = {
      {"no duration", 0, {}, "Video replay duration must be between zero and 24 hours"},
      {"over a day", 86'400'001, {}, "Video replay duration must be between zero and 24 hours"},
      {"a line without end", 2000, {replayed_line("a", 0, std::nullopt, "x")},
       "Video replay requires transcript segment end timestamps"},
      {"a line past the video", 2000, {replayed_line("a", 0, 3001, "x")}, "Transcript timestamps are outside the video timeline"},
      {"a line ending before it starts", 2000, {replayed_line("a", 900, 800, "x")},
       "Transcript timestamps are outside the video timeline"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = replay(inputs("two.mp4", c.duration_ms, c.lines));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, c.error);
    // The run file is the first trace a replay leaves, so its absence shows that the inputs were
    // checked before any output.
    EXPECT_FALSE(fs::exists(visual_dir / "replay-run.json"));
  }
  // A whole day is a duration the replay takes: this video's stream then ends long before it.
  auto day = replay(inputs("two.mp4", 86'400'000, {replayed_line("a", 0, 86'401'000, "x")}));
  ASSERT_FALSE(day);
  // The line ending 1000 ms after the day is within the allowance, so the inputs pass, and the
  // failure comes only when the two-second video has no more frames to give.
  EXPECT_EQ(day.error().message, "Video frame stream ended before PNG header");
  // The run file is written before the frames are read and stays after a failure, while the report
  // appears only for a replay that reached its end.
  EXPECT_TRUE(fs::exists(visual_dir / "replay-run.json"));
  EXPECT_FALSE(fs::exists(visual_dir / "replay-report.json"));
}

}  // namespace
}  // namespace quorvil::visual_commands
