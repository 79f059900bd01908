#include "live_transcription/transcript_autosave.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/join_handle.h"
#include "storage/transcript_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::live_transcription {
namespace {

using testing::run;

storage::TranscriptLine line(std::string id) {
  storage::TranscriptLine l;
  l.id = std::move(id);
  l.text = "words";
  l.is_final = true;
  return l;
}

class AutosaveTest : public ::testing::Test {
 protected:
  AutosaveSources sources() {
    AutosaveSources s;
    s.running_lines = [this]() -> core::Task<std::shared_ptr<LiveTranscriptLines>> { co_return pipeline_lines; };
    s.current_session_id = [this]() -> core::Task<std::optional<std::string>> { co_return session; };
    s.root = storage::StorageRoot::fixed(dir.path());
    return s;
  }
  std::filesystem::path file() const { return storage::realtime_transcript_json_path(storage::StorageRoot::fixed(dir.path()), "m1"); }

  testing::TempDir dir;
  std::shared_ptr<LiveTranscriptLines> pipeline_lines;
  std::optional<std::string> session = "m1";
};

TEST_F(AutosaveTest, SavesOnlyWhenTheCountChangesAndRetriesFailures) {
  std::filesystem::create_directories(dir.path() / "m1");
  TranscriptAutosave autosave(sources());
  EXPECT_EQ(run(autosave.tick()), AutosaveTick::NoPipeline);
  pipeline_lines = std::make_shared<LiveTranscriptLines>();
  EXPECT_EQ(run(autosave.tick()), AutosaveTick::Unchanged);  // a partial alone never reaches the list
  for (auto id : {"m1:1", "m1:2", "m1:3"}) pipeline_lines->append(line(id));
  session.reset();
  EXPECT_EQ(run(autosave.tick()), AutosaveTick::NoSession);
  session = "m1";
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run(autosave.tick()), AutosaveTick::Saved);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("[autosave] persisted 3 realtime transcript lines"), std::string::npos);
  EXPECT_EQ(run(autosave.tick()), AutosaveTick::Unchanged);
  auto text = storage::read_session_transcript_source(storage::StorageRoot::fixed(dir.path()), "m1");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->file, storage::TranscriptFile::Realtime);
  EXPECT_EQ(storage::parse_transcript_lines(text->text)->size(), 3u);

  // A session id the store refuses fails, and the next tick tries again.
  session = "../escape";
  pipeline_lines->append(line("m1:4"));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run(autosave.tick()), AutosaveTick::Failed);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("[autosave] save_realtime_transcript error: "), std::string::npos);
  session = "m1";
  EXPECT_EQ(run(autosave.tick()), AutosaveTick::Saved);
  EXPECT_EQ(autosave.last_saved_count(), 4u);
}

// An hour at one line a second, one tick every 10 lines: the file is written again each time
// the list has grown by a quarter, so what the hour writes stays within five times the final
// file instead of growing with the square of the meeting's length, and the file read after
// any save holds every line of that save.
TEST_F(AutosaveTest, AnHourIsSavedInProportionToItsLength) {
  std::filesystem::create_directories(dir.path() / "m1");
  pipeline_lines = std::make_shared<LiveTranscriptLines>();
  TranscriptAutosave autosave(sources());
  std::uint64_t lines_written = 0, saves = 0, deferred = 0;
  for (int tick = 1; tick <= 360; ++tick) {
    for (int i = 0; i < 10; ++i) pipeline_lines->append(line("m1:" + std::to_string(tick * 10 + i)));
    ::testing::internal::CaptureStdout();
    const auto outcome = run(autosave.tick());
    (void)::testing::internal::GetCapturedStdout();
    if (outcome == AutosaveTick::Deferred) ++deferred;
    if (outcome != AutosaveTick::Saved) continue;
    ++saves;
    lines_written += autosave.last_saved_count();
    auto text = storage::read_session_transcript_source(storage::StorageRoot::fixed(dir.path()), "m1");
    ASSERT_TRUE(text);
    ASSERT_EQ(storage::parse_transcript_lines(text->text)->size(), autosave.last_saved_count());
  }
  EXPECT_EQ(saves + deferred, 360u);
  EXPECT_LE(lines_written, 5u * 3600u);
  EXPECT_LT(saves, 40u);
  // The growth rule itself: one line at first, then a quarter of what was saved.
  EXPECT_EQ(next_autosave_count(0), 1u);
  EXPECT_EQ(next_autosave_count(3), 4u);
  EXPECT_EQ(next_autosave_count(100), 125u);
}

}  // namespace
}  // namespace quorvil::live_transcription

namespace quorvil::live_transcription {
namespace {

TEST_F(AutosaveTest, TheTaskSavesOnePeriodAfterItsStartAndStopsWhenAborted) {
  std::filesystem::create_directories(dir.path() / "m1");
  pipeline_lines = std::make_shared<LiveTranscriptLines>();
  pipeline_lines->append(line("m1:1"));
  const auto started = std::chrono::steady_clock::now();
  auto task = core::JoinHandle<void>::spawn(run_transcript_autosave(sources(), std::chrono::milliseconds(300)));
  ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(file()); }));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
  task.abort();
  EXPECT_TRUE(run(task.wait_for(std::chrono::seconds(2))));
}

}  // namespace
}  // namespace quorvil::live_transcription
