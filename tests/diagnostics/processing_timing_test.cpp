/*
 * Checks the journal that a processing run leaves in its meeting's processing-timing folder, from
 * the first line to the one that says whether the run reached its end. A timer writes a line as
 * stages start and end, and its destructor closes what is still open, so the tests end a run by
 * leaving a scope, throwing or aborting a coroutine and then read the file. They also cover runs
 * without a folder, stages closed twice, and ModelJobTiming, which writes a single line when
 * released. The active account scope and the diagnostics mode are global state set around the
 * timers.
 */
#include "diagnostics/processing_timing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "core/clock.h"
#include "core/join_handle.h"
#include "core/runtime.h"
#include "diagnostics/diagnostics_log.h"
#include "diagnostics/model_job_timing.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/store_fixture.h"
#include "support/wait.h"

namespace quorvil::diagnostics {
namespace {

namespace fs = std::filesystem;
using core::Json;

constexpr const char* kMeeting = "meeting-1";
constexpr std::string_view kCaptureStage = "capture_stop_asr_drain_and_audio_archive";
constexpr std::string_view kTranscriptionStage = "batch_transcription_or_realtime_selection";
constexpr std::string_view kCorrectionStage = "transcript_correction";

bool timing_test_full_diagnostics() { return true; }

class ProcessingTimingTest : public sessions::StoreTest {
 protected:
  ProcessingTimingTest() {
    // The sessions folder is moved into the test's temporary folder before any timer starts. The
    // account scope is set anew for every test, so the one that clears it does not affect those
    // after it.
    m_env.set("QUORVIL_SESSIONS_DIR", (dir() / "sessions").string());
    storage::set_active_account_scope(storage::UserId{1});
  }

  // Spells the path out by hand, so the tests notice if the code under test begins to write
  // somewhere else.
  fs::path timing_folder() const { return account_folder(1) / kMeeting / "data" / "processing-timing"; }

  // Reads the file as it is now. The closing lines are present just after the timer is destroyed
  // or record_processing_finished is called, so most tests end the timer's block first.
  std::vector<nlohmann::json> journal() const {
    std::vector<nlohmann::json> lines;
    std::istringstream text(testing::read_file(timing_folder() / "diagnostics.jsonl"));
    for (std::string line; std::getline(text, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }

 private:
  testing::ScopedEnv m_env;
};

// "event" or "event:stage" for each line, and the run's id and kind on every line.
std::vector<std::string> journal_outline(const std::vector<nlohmann::json>& lines, const std::string& run_id) {
  std::vector<std::string> outline;
  for (const auto& line : lines) {
    // The word details appears twice on purpose: the outer object carries the run id and kind, and
    // the inner one the fields of the single event.
    const auto& payload = line["details"];
    EXPECT_EQ(payload["processing_run_id"], run_id);
    // Fixed to this kind, so a run started with another one cannot be checked through this helper.
    EXPECT_EQ(payload["kind"], "live_finish");
    std::string entry = line["event"];
    if (payload["details"].contains("stage")) entry += ":" + payload["details"]["stage"].get<std::string>();
    outline.push_back(entry);
  }
  return outline;
}

// Setup has an end but no start line, as it opens with the run itself. Starting a stage first ends
// the open one, and the end of the run closes the last. Three stages thus give 1 + 1 + 3 * 2 + 1 =
// 9 lines.
const std::vector<std::string> kThreeStageOutline = {
    "processing_started",
    "processing_stage_finished:setup",
    "processing_stage_started:capture_stop_asr_drain_and_audio_archive",
    "processing_stage_finished:capture_stop_asr_drain_and_audio_archive",
    "processing_stage_started:batch_transcription_or_realtime_selection",
    "processing_stage_finished:batch_transcription_or_realtime_selection",
    "processing_stage_started:transcript_correction",
    "processing_stage_finished:transcript_correction",
    "processing_finished",
};

TEST_F(ProcessingTimingTest, ARunThatEndsNormallyReachesItsEnd) {
  std::string run_id;
  {
    auto timer = start_processing_timing(kMeeting, "live_finish", std::chrono::steady_clock::now());
    run_id = timer.processing_run_id();
    EXPECT_EQ(timer.directory(), timing_folder());
    record_processing_stage_started(timer, kCaptureStage);
    record_processing_event(timer, "asr_mode", Json{{"mode", "Batch"}});
    record_processing_stage_started(timer, kTranscriptionStage);
    record_processing_stage_started(timer, kCorrectionStage);
    // The flag has to be set before the timer goes out of scope, since the destructor writes it
    // into the last line.
    timer.reached_end = true;
  }
  auto lines = journal();
  auto outline = journal_outline(lines, run_id);
  auto expected = kThreeStageOutline;
  // The event comes right after the start of the capture stage, at index 2, so it is inserted at
  // 3. It does not close the stage.
  expected.insert(expected.begin() + 3, "asr_mode");
  EXPECT_EQ(outline, expected);
  EXPECT_EQ(lines[3]["details"]["details"], (nlohmann::json{{"mode", "Batch"}}));
  EXPECT_EQ(lines.back()["details"]["details"]["reached_end"], true);

  // Each stage starts where the previous one ended, and its length is the difference.
  std::uint64_t open_offset = 0;
  for (const auto& line : lines) {
    const auto& details = line["details"]["details"];
    if (line["event"] == "processing_stage_finished") {
      EXPECT_EQ(details["start_offset_ms"], open_offset);
      EXPECT_EQ(details["elapsed_ms"].get<std::uint64_t>(),
                details["end_offset_ms"].get<std::uint64_t>() - open_offset);
      open_offset = details["end_offset_ms"];
    } else if (line["event"] == "processing_stage_started") {
      EXPECT_EQ(details["offset_ms"], open_offset);
    }
  }
  EXPECT_GE(lines.back()["details"]["details"]["elapsed_ms"].get<std::uint64_t>(), open_offset);
}

TEST_F(ProcessingTimingTest, ARunLeftByAnErrorReportsThatItDidNotReachItsEnd) {
  std::string run_id;
  auto run = [&] {
    auto timer = start_processing_timing(kMeeting, "live_finish", std::chrono::steady_clock::now());
    // Copied out at once, as the timer is gone by the time the exception reaches the test.
    run_id = timer.processing_run_id();
    record_processing_stage_started(timer, kCaptureStage);
    record_processing_stage_started(timer, kTranscriptionStage);
    throw std::runtime_error("upload failed");
  };
  EXPECT_THROW(run(), std::runtime_error);
  auto lines = journal();
  // The first six entries run up to the end of the transcription stage. Nobody closed that stage
  // explicitly: unwinding destroyed the timer, which wrote its end and then the final line.
  std::vector<std::string> expected(kThreeStageOutline.begin(), kThreeStageOutline.begin() + 6);
  expected.push_back("processing_finished");
  EXPECT_EQ(journal_outline(lines, run_id), expected);
  EXPECT_EQ(lines.back()["details"]["details"]["reached_end"], false);
}

// Both pointers refer to variables of the test, which must live until the task has ended. The id
// is written before the atomic flag is set, so a thread that sees the flag may read the id.
core::Task<void> cancelled_run(std::string* run_id, std::atomic<bool>* in_third_stage) {
  auto timer = start_processing_timing(kMeeting, "live_finish", std::chrono::steady_clock::now());
  *run_id = timer.processing_run_id();
  record_processing_stage_started(timer, kCaptureStage);
  record_processing_stage_started(timer, kTranscriptionStage);
  record_processing_stage_started(timer, kCorrectionStage);
  in_third_stage->store(true);
  // Far longer than the test, so the abort arrives here and the line after it does not run.
  co_await core::sleep_for(std::chrono::hours(1));
  timer.reached_end = true;
}

TEST_F(ProcessingTimingTest, ARunCancelledInItsThirdStageEndsItsJournal) {
  std::string run_id;
  std::atomic<bool> in_third_stage{false};
  auto task = core::JoinHandle<>::spawn(cancelled_run(&run_id, &in_third_stage));
  ASSERT_TRUE(testing::wait_until([&] { return in_third_stage.load(); }));
  task.abort();
  // Waiting matters because abort may return before the coroutine frame and its timer are
  // destroyed. Without it the journal could be read before its closing lines exist.
  testing::run(task.wait());
  EXPECT_EQ(task.end(), core::TaskEnd::Aborted);

  auto lines = journal();
  // The outline is that of a normal run, so reached_end is the field that tells the two apart.
  EXPECT_EQ(journal_outline(lines, run_id), kThreeStageOutline);
  EXPECT_EQ(lines.back()["details"]["details"]["reached_end"], false);
}

TEST_F(ProcessingTimingTest, FullDiagnosticsKeepTheSessionIdAndTheNote) {
  install_full_diagnostics_source(&timing_test_full_diagnostics);
  {
    auto timer = start_processing_timing(kMeeting, "provisional_summary", std::chrono::steady_clock::now());
  }
  // Reset after the timer has written its last line, so the note is still recorded in full mode,
  // and before the assertions, so a failing one cannot leave the mode on for later tests.
  install_full_diagnostics_source(nullptr);
  auto lines = journal();
  // With no stage started there are three lines: the start, the end of setup and the end of the
  // run.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["details"]["details"], (nlohmann::json{{"session_id", kMeeting}}));
  EXPECT_EQ(lines[0]["details"]["kind"], "provisional_summary");
  EXPECT_EQ(lines[2]["details"]["details"]["note"], std::string(kProcessingFinishedNote));
  EXPECT_EQ(lines[2]["details"]["details"]["reached_end"], false);
}

TEST_F(ProcessingTimingTest, ClosingAStageTwiceRepeatsItsNameFromTheFirstEnd) {
  // A start instant later than the clock: every offset is 0 (the same millisecond).
  auto timer = start_processing_timing(kMeeting, "live_finish", std::chrono::steady_clock::now() + std::chrono::hours(1));
  record_processing_stage_started(timer, kCaptureStage);
  record_processing_stage_finished(timer);
  // Nothing is open now, yet another end line for capture is written, starting where the first one
  // ended. Finishing the run adds a third, while finishing it twice adds no second
  // processing_finished.
  record_processing_stage_finished(timer);
  record_processing_finished(timer);
  record_processing_finished(timer);

  auto lines = journal();
  auto outline = journal_outline(lines, timer.processing_run_id());
  EXPECT_EQ(outline, (std::vector<std::string>{
                         "processing_started", "processing_stage_finished:setup",
                         "processing_stage_started:capture_stop_asr_drain_and_audio_archive",
                         "processing_stage_finished:capture_stop_asr_drain_and_audio_archive",
                         "processing_stage_finished:capture_stop_asr_drain_and_audio_archive",
                         "processing_stage_finished:capture_stop_asr_drain_and_audio_archive", "processing_finished"}));
  for (const auto& line : lines) {
    // Offsets stop at 0 instead of turning negative or wrapping to a huge unsigned value.
    for (const char* key : {"offset_ms", "start_offset_ms", "end_offset_ms", "elapsed_ms"}) {
      if (line["details"]["details"].contains(key)) {
        EXPECT_EQ(line["details"]["details"][key], 0) << line.dump();
      }
    }
  }
}

TEST_F(ProcessingTimingTest, WithoutASignedInAccountTheRunLeavesNoTrace) {
  storage::set_active_account_scope(std::nullopt);
  {
    auto timer = start_processing_timing(kMeeting, "live_finish", std::chrono::steady_clock::now());
    EXPECT_FALSE(timer.directory());
    // The run still gets an id, so callers can use the timer as usual. Its calls just have no
    // folder to write to.
    EXPECT_EQ(timer.processing_run_id().size(), 36u);
    record_processing_stage_started(timer, kCaptureStage);
    record_processing_event(timer, "asr_mode", Json{{"mode", "Batch"}});
    timer.reached_end = true;
  }
  // Searches the whole temporary folder, so a journal put in the wrong place would be found too.
  for (const auto& entry : fs::recursive_directory_iterator(dir())) {
    EXPECT_NE(entry.path().filename(), "diagnostics.jsonl") << entry.path();
  }
}

TEST_F(ProcessingTimingTest, OpeningATargetWritesNothing) {
  auto none = open_processing_timing(std::nullopt);
  EXPECT_EQ(none.processing_run_id.size(), 36u);
  EXPECT_FALSE(none.directory);
  // An id that would lead out of the sessions folder yields no directory, just like a missing one.
  EXPECT_FALSE(open_processing_timing("../elsewhere").directory);

  auto target = open_processing_timing(kMeeting);
  EXPECT_EQ(target.directory, timing_folder());
  EXPECT_NE(target.processing_run_id, none.processing_run_id);
  EXPECT_EQ(target.processing_run_id[14], '4');
  // Opening merely computes the path: not even the account's folder may exist afterwards.
  EXPECT_FALSE(fs::exists(account_folder(1)));
}

TEST_F(ProcessingTimingTest, AModelJobTimingIsJournaledOnceWhenReleased) {
  {
    ModelJobTiming timing(timing_folder(), Json{{"job", "summary"}, {"request_id", "req-1"}},
                          std::chrono::steady_clock::now());
    // Details can still be changed until the object is released, and the line shows their last
    // state.
    timing.details()["success"] = true;
    // At the end of the block three objects are destroyed but one line is written. The moved-from
    // timing must stay silent, as must the one without a folder.
    ModelJobTiming moved(std::move(timing));
    ModelJobTiming silent(std::nullopt, Json{{"job", "other"}}, std::chrono::steady_clock::now());
  }
  auto lines = journal();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["event"], "model_job_request_finished");
  // Here the fields sit directly under details, without the run id and kind that a processing run
  // wraps around them.
  const auto& details = lines[0]["details"];
  EXPECT_EQ(details["job"], "summary");
  EXPECT_EQ(details["request_id"], "req-1");
  EXPECT_EQ(details["success"], true);
  EXPECT_TRUE(details["elapsed_ms"].is_number_unsigned());
  ASSERT_TRUE(details["ended_at"].is_string());
  EXPECT_TRUE(core::parse_rfc3339(details["ended_at"].get<std::string>()));
}

}  // namespace
}  // namespace quorvil::diagnostics
