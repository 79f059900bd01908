// A meeting recorded through the stand-in screen recorder, through the dispatcher, each case in
// a loopback-only network namespace of its own (the recorder's port is fixed): started, its
// live lines shown and kept, paused, resumed with a new recorder, finished or discarded, and
// nothing left running.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/clock.h"
#include "recorder_sidecar/batch_rows.h"
#include "recorder_sidecar/recorder_lines_event.h"
#include "recorder_sidecar/recorder_process.h"
#include "recorder_sidecar/recorder_start.h"
#include "recording/recording_watchdog.h"
#include "storage/session_record.h"
#include "storage/transcript_store.h"
#include "support/fake_recorder.h"
#include "support/loopback_namespace.h"
#include "support/recording_app.h"

namespace quorvil::recording {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class RecorderRecordingTest : public RecordingTest {
 protected:
  void SetUp() override {
    // Outside the namespace nothing is prepared and m_catcher stays null; TearDown makes the same
    // check, so the two stay in step.
    if (!testing::in_loopback_namespace()) return;
    auto catcher = testing::OutsideCatcher::start();
    ASSERT_TRUE(catcher) << catcher.error().message;
    // Kept in the fixture so that it goes on watching through the case and the stopping in
    // TearDown.
    m_catcher = std::move(*catcher);
    std::ofstream(dir() / "api_keys.toml") << "[asr.deepgram]\napi_key = \"dg-key\"\n";
    settings::override_api_keys_toml_path(dir() / "api_keys.toml");
    asr.use_custom_audio_capture = false;
    asr.provider = settings::AsrProvider::Deepgram;
    asr.cloud_stt_mode = settings::CloudSttMode::Realtime;
    // record_in changes the mode later and hands the settings over again the same way, so it must
    // be called before start().
    set_asr(asr);
  }
  void TearDown() override {
    if (!testing::in_loopback_namespace()) return;
    // Everything is stopped first, while the test's key file and timings are still in force; a
    // recording still running would otherwise go on with the overrides gone. The catcher is asked
    // last, when nothing is left that could send.
    stop_everything();
    settings::override_api_keys_toml_path(std::nullopt);
    recorder_sidecar::override_batch_timings(std::nullopt);
    if (m_catcher) {
      // The text after << is evaluated only when the check fails, so front() is not reached on an
      // empty list.
      EXPECT_TRUE(m_catcher->caught().empty()) << m_catcher->caught().front();
    }
  }
  // Checks that the dispatcher answered, not that the command did what was asked: that is the
  // "success" field of the value, which the cases check themselves. Without an answer it returns a
  // null value, so those checks fail too.
  core::Json call(const std::string& command, core::Json args = core::Json::object()) {
    auto answer = harness.call(command, args, {}, 120s);
    EXPECT_TRUE(answer && answer->ok) << (answer ? answer->error_text() : answer.error().message);
    return answer ? answer->value : core::Json();
  }
  // Returns an empty id when the answer has no data, and the cases assert on that. ASSERT cannot
  // be used here, as it needs a function that returns void.
  std::string start() {
    auto answer = call("start_recording", {{"sessionName", "Standup"}});
    EXPECT_EQ(answer["success"], true) << answer.dump();
    return answer["data"].is_object() ? answer["data"]["id"].get<std::string>() : std::string();
  }
  // Waits until the recorder's n-th websocket is open.
  bool connected(std::size_t n) {
    // The count runs over the whole case and all its recorders, so after one resume the number to
    // wait for is 2.
    return testing::wait_until([&] { return recorder.count("/ws/events") >= n; }, 30s);
  }
  // Searches all lines shown since the case began, so each text a case waits for must be new; a
  // repeated one would be found at once from its first showing.
  bool shown(const std::string& text, bool is_final) {
    return testing::wait_until(
        [&] {
          for (const auto& line : payloads("transcript:line")) {
            if (line["text"] == text && line["isFinal"] == is_final) return true;
          }
          return false;
        },
        30s);
  }
  std::vector<std::string> saved_texts(const std::string& id) {
    std::vector<std::string> out;
    for (const auto& line : saved_lines(id)) out.push_back(line.text);
    return out;
  }
  // Launches count from 0 while connected() counts from 1: the recorder of the second connection
  // after a resume is recorder_pid(1). A launch that never happened throws from at().
  long recorder_pid(std::size_t launch) { return recorder.launches().at(launch)["pid"].get<long>(); }
  // The batch modes, with the recorder's waits shortened.
  void record_in(settings::CloudSttMode mode) {
    asr.cloud_stt_mode = mode;
    set_asr(asr);
    recorder_sidecar::BatchTimings timings;
    timings.poll_interval = 100ms;
    timings.watermark_pause = 50ms;
    // Both kinds of drain get the same limits, so a case does not depend on which one a pause or a
    // finish uses.
    timings.drain = timings.fast_drain = recorder_sidecar::DrainTimings{100ms, 5000ms, 300ms};
    recorder_sidecar::override_batch_timings(timings);
  }
  bool marked() {
    return testing::wait_until(
        [] {
          // The rows already there are told from new ones by these watermarks. A row added before
          // they are taken counts as an earlier recording's, so batch cases wait here first. The
          // mutex is held because the recording changes the same state from other threads.
          auto manager = recorder_sidecar::existing_audio_manager();
          std::lock_guard lock(manager->mutex);
          return manager->state.watermarks.has_value();
        },
        30s);
  }
  // The next recorder adds these rows when the drain asks it to stop its audio.
  void add_during_drain(const core::Json& rows) { recorder.set_script({{"rows_at_audio_stop", rows}}); }
  // A missing file and one that cannot be parsed both give an empty list, which then fails the
  // case's comparison with the texts it expects.
  std::vector<storage::TranscriptLine> saved_lines(const std::string& id) {
    auto text = storage::read_utf8_file(storage::realtime_transcript_json_path(root(), id));
    if (!text) return {};
    return storage::parse_transcript_lines(*text).value_or(std::vector<storage::TranscriptLine>{});
  }
  std::vector<core::Json> batch_results() {
    std::vector<core::Json> out;
    for (const auto& line : payloads("transcript:line")) {
      // Live lines count their seq from 1; -1 marks the one line that sums up what only the drain
      // brought.
      if (line["seq"] == -1) out.push_back(line);
    }
    return out;
  }

  testing::FakeRecorder recorder;
  settings::AsrTranscriptionSettings asr;
  std::unique_ptr<testing::OutsideCatcher> m_catcher;
};

TEST_F(RecorderRecordingTest, LinesStreamAndAPauseAndResumeKeepBothHalves) {
  IN_NAMESPACE();
  const std::string id = start();
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(connected(1));
  EXPECT_EQ(testing::threads_named("recording-audio-activity"), 0u) << "no activity meter in realtime mode";
  const auto launch = recorder.launches().at(0);
  EXPECT_EQ(launch["argv"][4], "deepgram");
  EXPECT_EQ(launch["argv"][8], "--auto-destruct-pid");
  // The recorder is told the pid of this very process, the one that started it.
  EXPECT_EQ(launch["argv"][9], std::to_string(::getpid()));

  recorder.emit(testing::FakeRecorder::transcription("hello wor", false));
  ASSERT_TRUE(shown("hello wor", false));
  recorder.emit(testing::FakeRecorder::transcription("hello world", true));
  ASSERT_TRUE(shown("hello world", true));
  const auto lines = payloads("transcript:line");
  // rfind with position 0 can match only at the start, so a result of 0 means the id begins with
  // "session-".
  EXPECT_EQ(lines.front()["sessionId"].get<std::string>().rfind("session-", 0), 0u);
  EXPECT_EQ(lines.front()["seq"], lines.back()["seq"]) << "a partial and its final share one seq";

  auto paused = call("pause_recording");
  ASSERT_EQ(paused["success"], true) << paused.dump();
  EXPECT_EQ(recorder.count("/audio/stop"), 1u);
  // Reaped, not merely dead: a process that has ended but was not waited for would stay behind as
  // a zombie.
  EXPECT_TRUE(testing::process_reaped(recorder_pid(0)));
  // The partial "hello wor" was shown but is not saved, since its final took its place.
  EXPECT_EQ(saved_texts(id), std::vector<std::string>{"hello world"});

  auto resumed = call("resume_recording");
  ASSERT_EQ(resumed["success"], true) << resumed.dump();
  ASSERT_TRUE(connected(2));
  // A resume does not revive the first recorder; it launches another, whose lines are added after
  // those already saved.
  ASSERT_EQ(recorder.launches().size(), 2u);
  recorder.emit(testing::FakeRecorder::transcription("second half", true));
  ASSERT_TRUE(shown("second half", true));
  ASSERT_EQ(call("pause_recording")["success"], true);
  EXPECT_TRUE(testing::process_reaped(recorder_pid(1)));
  EXPECT_EQ(saved_texts(id), (std::vector<std::string>{"hello world", "second half"}));

  auto finished = call("finish_recording");
  ASSERT_EQ(finished["success"], true) << finished.dump();
  EXPECT_EQ(finished["data"]["state"], "ready");
  // Finishing writes a transcript file of its own, apart from the realtime one that saved_texts
  // reads after a pause.
  auto transcript = storage::read_utf8_file(storage::transcript_json_path(root(), id));
  ASSERT_TRUE(transcript);
  EXPECT_NE(transcript->find("hello world"), std::string::npos) << *transcript;
  EXPECT_NE(transcript->find("second half"), std::string::npos) << *transcript;
}

// A recording that gave no final line leaves its latest partial on each device to the meeting;
// one that gave a final leaves its finals only.
TEST_F(RecorderRecordingTest, WithoutAFinalLineThePauseKeepsTheLatestPartials) {
  IN_NAMESPACE();
  const std::string id = start();
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(connected(1));
  recorder.emit(testing::FakeRecorder::transcription("hello wor", false));
  // Replaces the partial before it on the same device, so "hello wor" must not be among the saved
  // lines.
  recorder.emit(testing::FakeRecorder::transcription("hello world again", false));
  ASSERT_TRUE(shown("hello world again", false));
  // The last argument puts this partial on the other device, so it stands beside the first one
  // instead of replacing it.
  recorder.emit(testing::FakeRecorder::transcription("totally different words", false, false));
  ASSERT_TRUE(shown("totally different words", false));
  ASSERT_EQ(call("pause_recording")["success"], true);
  EXPECT_EQ(saved_texts(id), (std::vector<std::string>{"hello world again", "totally different words"}));

  ASSERT_EQ(call("resume_recording")["success"], true);
  ASSERT_TRUE(connected(2));
  recorder.emit(testing::FakeRecorder::transcription("second half", true));
  ASSERT_TRUE(shown("second half", true));
  // This recording already has a final line, so the open partial must be dropped at the pause,
  // even though it is the latest on its device.
  recorder.emit(testing::FakeRecorder::transcription("left open", false, false));
  ASSERT_TRUE(shown("left open", false));
  ASSERT_EQ(call("pause_recording")["success"], true);
  // The rule holds for each recording by itself: the final of the second one does not remove the
  // partials kept from the first.
  EXPECT_EQ(saved_texts(id), (std::vector<std::string>{"hello world again", "totally different words", "second half"}));

  auto finished = call("finish_recording");
  ASSERT_EQ(finished["success"], true) << finished.dump();
  auto transcript = storage::read_utf8_file(storage::transcript_json_path(root(), id));
  ASSERT_TRUE(transcript);
  EXPECT_NE(transcript->find("totally different words"), std::string::npos) << *transcript;
  EXPECT_EQ(transcript->find("left open"), std::string::npos) << *transcript;
}

TEST_F(RecorderRecordingTest, TheSwitchOffAndOnStopsTheOldRecorderAndCancelLeavesNothing) {
  IN_NAMESPACE();
  ASSERT_FALSE(start().empty());
  ASSERT_TRUE(connected(1));
  // The command answers with null, which is what an empty core::Json compares equal to.
  ASSERT_EQ(call("set_recording", {{"isRecording", false}}), core::Json());
  // The switch off leaves the recorder for a drain; the switch on stops it before the next.
  EXPECT_TRUE(testing::process_alive(recorder_pid(0)));
  call("set_recording", {{"isRecording", true}});
  ASSERT_TRUE(connected(2));
  // Checked without waiting: the port is fixed, so the old recorder must be gone before the new
  // one can take connections.
  EXPECT_FALSE(testing::process_alive(recorder_pid(0)));
  ASSERT_EQ(call("pause_recording")["success"], true);
  // The id is asked for while the meeting is paused, because the cancel below needs it and removes
  // the meeting. The first value() opens the result of the wait, the second the id; either throws
  // if there is none.
  const std::string id = core::Runtime::global().block_on(manager().current_session_id(), 10s).value().value();
  (void)call("cancel_recording", {{"sessionId", id}});
  EXPECT_TRUE(testing::process_reaped(recorder_pid(1)));
  EXPECT_FALSE(fs::exists(account_folder(7) / id));
}

TEST_F(RecorderRecordingTest, ALostConnectionIsOpenedAgainAndItsLinesCome) {
  IN_NAMESPACE();
  // The first connection sends a line and closes; the next one sends another.
  recorder.set_script({{"connections",
                        core::Json::array({core::Json::array({testing::FakeRecorder::transcription("before the drop", true),
                                                              core::Json{{"close", true}}}),
                                           core::Json::array({testing::FakeRecorder::transcription("after the drop", true)})})}});
  const std::string id = start();
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(shown("before the drop", true));
  ASSERT_TRUE(shown("after the drop", true));
  // Exactly two: the connection that was closed and the one opened in its place, with the same
  // recorder.
  EXPECT_EQ(recorder.count("/ws/events"), 2u);
  // Each final took a seq of its own; the recorder's other events are not lines.
  recorder.emit({{"name", "ocr"}, {"data", {{"text", "not speech"}}}});
  // Sent after the ocr event, so once this line is shown the event before it has had its turn, and
  // its absence below means something.
  recorder.emit(testing::FakeRecorder::transcription("last", true));
  ASSERT_TRUE(shown("last", true));
  std::vector<std::int64_t> seqs;
  for (const auto& line : payloads("transcript:line")) seqs.push_back(line["seq"].get<std::int64_t>());
  // The count goes on across the reconnection instead of starting again at 1, and the ocr event
  // used up no number.
  EXPECT_EQ(seqs, (std::vector<std::int64_t>{1, 2, 3}));
  ASSERT_EQ(call("pause_recording")["success"], true);
  EXPECT_EQ(saved_texts(id), (std::vector<std::string>{"before the drop", "after the drop", "last"}));
}

// Batch mode: the rows the recorder adds while it records are final lines, the pause drains the
// rest, and the meeting keeps each recording's batch lines with their rows' times.
TEST_F(RecorderRecordingTest, BatchRowsStreamAndEachPauseAndTheFinishKeepThem) {
  IN_NAMESPACE();
  record_in(settings::CloudSttMode::Batch);
  // The watchdog the activity meter keeps informed.
  auto watchdog = std::make_shared<RecordingWatchdog>();
  // Put in place before the start, so that the activity meter finds it when the recording begins.
  harness.states().manage(watchdog);
  harness.states().manage(watchdog->guard());
  // Added before the start and so below the watermark: it must be neither shown nor saved.
  recorder.add_transcription(1, "words of an earlier recording on this machine");
  add_during_drain(core::Json::parse(R"([[4, "and the drain still brings the last sentence"]])"));
  const std::string id = start();
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(marked());
  EXPECT_TRUE(testing::wait_until([] { return testing::threads_named("recording-audio-activity") == 1; }, 30s));
  // The first instant is read once the meter's thread is there; the check after it needs a later
  // one, not just any.
  const auto armed_at = watchdog->last_activity();
  EXPECT_TRUE(testing::wait_until([&] { return watchdog->last_activity() > armed_at; }, 30s))
      << "the meter moves the watchdog's instant on";
  // Four seconds ahead of the clock, so the time of arrival cannot pass for the row's own time in
  // the check of the timestamp below.
  const auto at = core::now_utc() + 4s;
  recorder.add_transcription(2, "first the standup starts with the release plan", core::format_rfc3339_millis(at));
  recorder.add_transcription(3, "then the budget for the next quarter is approved");
  ASSERT_TRUE(shown("first the standup starts with the release plan", true));
  ASSERT_TRUE(shown("then the budget for the next quarter is approved", true));
  std::vector<std::int64_t> seqs;
  for (const auto& line : payloads("transcript:line")) seqs.push_back(line["seq"].get<std::int64_t>());
  // The two new rows are 1 and 2, which also shows that the earlier recording's row took no
  // number.
  EXPECT_EQ(seqs, (std::vector<std::int64_t>{1, 2}));

  ASSERT_EQ(call("pause_recording")["success"], true);
  EXPECT_EQ(saved_texts(id), (std::vector<std::string>{"first the standup starts with the release plan",
                                                       "then the budget for the next quarter is approved",
                                                       "and the drain still brings the last sentence"}));
  // A line's time is its row's, from the recording's start that its id names.
  const auto lines = saved_lines(id);
  ASSERT_EQ(lines.size(), 3u);
  // The id reads recorder-<start in milliseconds>-batch-<row>. "recorder-" has 9 characters, so
  // "recorder-5000-batch-2" gives "5000".
  const std::string started = lines[0].id.substr(9, lines[0].id.find("-batch-") - 9);
  EXPECT_EQ(lines[0].id, "recorder-" + started + "-batch-2");
  // Times in the meeting are milliseconds from the recording's start: a start at 5000 and a row at
  // 9200 give 4200.
  EXPECT_EQ(static_cast<std::int64_t>(lines[0].timestamp), core::unix_millis(at) - std::stoll(started));
  EXPECT_TRUE(batch_results().empty()) << "the rows were shown as they came";
  EXPECT_TRUE(testing::wait_until([] { return testing::threads_named("recording-audio-activity") == 0; }, 30s));

  // Clears the script, or the next recorder would add row 4 again when its own drain begins.
  recorder.set_script(core::Json::object());
  ASSERT_EQ(call("resume_recording")["success"], true);
  ASSERT_TRUE(marked());
  recorder.add_transcription(5, "after the resume the hiring plan comes up");
  ASSERT_TRUE(shown("after the resume the hiring plan comes up", true));
  // Finishing straight from a running recording, with no pause before it, must keep that
  // recording's rows as well.
  auto finished = call("finish_recording");
  ASSERT_EQ(finished["success"], true) << finished.dump();
  auto transcript = storage::read_utf8_file(storage::transcript_json_path(root(), id));
  ASSERT_TRUE(transcript);
  for (const char* text : {"first the standup starts with the release plan", "and the drain still brings the last sentence",
                           "after the resume the hiring plan comes up"}) {
    EXPECT_NE(transcript->find(text), std::string::npos) << text << "\n" << *transcript;
  }
  EXPECT_EQ(transcript->find("words of an earlier recording"), std::string::npos) << *transcript;
  // The finished meeting keeps each line's time.
  const auto kept = storage::parse_transcript_lines(*transcript);
  ASSERT_TRUE(kept);
  const auto first = std::ranges::find(*kept, lines[0].text, &storage::TranscriptLine::text);
  ASSERT_NE(first, kept->end());
  // Looked up by text, then compared by time, since the finished file is written anew from the
  // saved lines.
  EXPECT_EQ(first->timestamp, lines[0].timestamp);
}

// Realtime+batch: the batch lines stand for the recording instead of its realtime lines; rows
// that only the drain brings are shown once, as one "[Batch result]" line.
TEST_F(RecorderRecordingTest, RealtimeAndBatchKeepTheBatchLinesAndShowTheDrainedOnesOnce) {
  IN_NAMESPACE();
  record_in(settings::CloudSttMode::RealtimeBatch);
  const std::string id = start();
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(connected(1));
  ASSERT_TRUE(marked());
  recorder.emit(testing::FakeRecorder::transcription("the realtime words come first", true));
  ASSERT_TRUE(shown("the realtime words come first", true));
  recorder.add_transcription(1, "the batch words of the same speech come later");
  ASSERT_TRUE(shown("the batch words of the same speech come later", true));
  ASSERT_EQ(call("pause_recording")["success"], true);
  // The realtime line was shown, but once the recording has batch lines they alone are saved, so
  // the same speech is not kept twice.
  EXPECT_EQ(saved_texts(id), std::vector<std::string>{"the batch words of the same speech come later"});
  EXPECT_TRUE(batch_results().empty());

  // Set while no recorder runs, for the one the resume starts. Rows 2 and 3 follow row 1, so they
  // are above its watermark.
  add_during_drain(core::Json::parse(R"([[2, "only the drain brings this sentence"], [3, "and this one after it"]])"));
  ASSERT_EQ(call("resume_recording")["success"], true);
  ASSERT_TRUE(connected(2));
  ASSERT_TRUE(marked());
  ASSERT_EQ(call("pause_recording")["success"], true);
  const auto results = batch_results();
  ASSERT_EQ(results.size(), 1u);
  // One event holds both rows, joined by line breaks under the heading. The meeting below keeps
  // them as separate lines without the heading.
  EXPECT_EQ(results[0]["text"], "[Batch result]\nonly the drain brings this sentence\nand this one after it");
  EXPECT_EQ(results[0]["isFinal"], true);
  EXPECT_EQ(results[0]["sessionId"].get<std::string>().rfind("session-", 0), 0u);
  EXPECT_EQ(saved_texts(id), (std::vector<std::string>{"the batch words of the same speech come later",
                                                       "only the drain brings this sentence", "and this one after it"}));
}

TEST_F(RecorderRecordingTest, WithoutARecorderTheStartSaysSoOnScreen) {
  IN_NAMESPACE();
  testing::ScopedEnv path("PATH", (dir() / "empty").string());
  // Goes past call(), which would count a failed answer as a test failure; here the start is meant
  // to fail.
  auto answer = harness.call("start_recording", {{"sessionName", "Standup"}}, {}, 120s);
  ASSERT_TRUE(answer);
  bool shown_text = false;
  for (const auto& error : payloads("error")) {
    // Other errors may be shown as well; one that holds this text is enough.
    shown_text = shown_text || error["message"].get<std::string>().find("No screenpipe program was found at") !=
                                   std::string::npos;
  }
  EXPECT_TRUE(shown_text) << answer->value.dump();
}

}  // namespace
}  // namespace quorvil::recording

namespace quorvil::recorder_sidecar {
namespace {

using namespace std::chrono_literals;

// The health wait, with its limits shortened: each scripted /health and the start's outcome.
TEST(RecorderHealthWait, AnswersAndTheirOutcomes) {
  // Outside the namespace the test starts itself again inside one and returns that outcome; the
  // rest of the body runs in the inner run.
  if (!testing::in_loopback_namespace()) return testing::run_current_test_in_loopback_namespace();
  // It brings the loopback interface up, and sees whatever tries to leave the machine.
  auto catcher = testing::OutsideCatcher::start();
  ASSERT_TRUE(catcher) << catcher.error().message;
  testing::TempDir dir;
  std::ofstream(dir / "api_keys.toml") << "[asr.deepgram]\napi_key = \"dg-key\"\n";
  settings::override_api_keys_toml_path(dir / "api_keys.toml");
  testing::FakeRecorder recorder;
  settings::AsrTranscriptionSettings asr;
  asr.provider = settings::AsrProvider::Deepgram;
  asr.cloud_stt_mode = settings::CloudSttMode::Realtime;
  // The overall limit also covers the stand-in's own start-up, which a loaded machine slows.
  struct Case {
    const char* name;
    const char* script;
    const char* error;  // empty: the start succeeds
    // Long for the cases that end by themselves. NotFoundThroughout has to run it out, so it sets
    // 2000ms, and the "2s" in its error text comes from that value.
    std::chrono::milliseconds limit = 30000ms;
  };
  // An answer of 200 is enough to start in the end, even when its status says "starting" or
  // "degraded"; 503 is waited out. A lasting 404 is taken as another program on the port. In the
  // last case the recorder exits with code 3 after the second request, which ends the wait at once
  // with that status in the text.
  const Case cases[] = {
      {"EmptyBodyIsHealthy", R"({"health": [{"status": 200, "body": ""}]})", ""},
      {"AnotherWordAfterTheGrace", R"({"health": [{"status": 200, "body": "{\"status\": \"starting\"}"}]})", ""},
      {"ServerErrorThenUnhealthy",
       R"({"health": [{"status": 503, "count": 2}, {"status": 200, "body": "{\"status\": \"degraded\"}"}]})", ""},
      {"NotFoundThroughout", R"({"health": [{"status": 404}]})",
       "Timed out waiting for screenpipe /health after 2s. Port 3030 appears to be in use by another process.", 2000ms},
      {"ExitsWhileWaited", R"({"health": [{"status": 404}], "exit_after_health": 2})",
       "Screenpipe sidecar exited before becoming healthy (status: exit status: 3). Check missing DLLs or port 3030 "
       "conflicts."},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.set_script(core::Json::parse(c.script));
    StartTimings timings;
    timings.health = HealthTimings{c.limit, 300ms, 50ms, 500ms};
    const std::size_t launches = recorder.launches().size();
    auto started = core::Runtime::global().block_on(start_recording(host::AppHandle{}, asr, timings), 60s);
    // Two results are nested: the outer one says whether the start came back within 60s, the inner
    // one how the start itself ended. A refused start is an outer success.
    ASSERT_TRUE(started) << started.error().message;
    if (std::string_view(c.error).empty()) {
      EXPECT_TRUE(*started) << started->error().message;
    } else {
      ASSERT_FALSE(*started);
      EXPECT_EQ(started->error().message, c.error);
    }
    ASSERT_EQ(recorder.launches().size(), launches + 1);
    const long pid = recorder.launches().back()["pid"].get<long>();
    (void)core::Runtime::global().block_on(stop_and_drain_for_session(host::AppHandle{}), 30s);
    // Holds for the failed starts too: a recorder that never became healthy must not be left
    // running.
    EXPECT_TRUE(testing::process_reaped(pid)) << "stopped and reaped";
    EXPECT_FALSE(existing_audio_manager()->state.recording);
  }
  settings::override_api_keys_toml_path(std::nullopt);
  EXPECT_TRUE((*catcher)->caught().empty());
}


// A second start while the first waits for the recorder is refused; stopping twice stops once;
// a recorder that never answers its stop request is killed all the same.
TEST(RecorderStop, OneRecordingAtATimeAndEveryRecorderKilled) {
  if (!testing::in_loopback_namespace()) return testing::run_current_test_in_loopback_namespace();
  auto catcher = testing::OutsideCatcher::start();
  ASSERT_TRUE(catcher) << catcher.error().message;
  testing::TempDir dir;
  std::ofstream(dir / "api_keys.toml") << "[asr.deepgram]\napi_key = \"dg-key\"\n";
  settings::override_api_keys_toml_path(dir / "api_keys.toml");
  // The three 404 answers keep the first start waiting for health, which gives the second start
  // the time to come in between.
  testing::FakeRecorder recorder(core::Json::parse(
      R"({"health": [{"status": 404, "count": 3}, {"status": 200, "body": ""}], "audio_stop_hangs": true})"));
  settings::AsrTranscriptionSettings asr;
  asr.provider = settings::AsrProvider::Deepgram;
  asr.cloud_stt_mode = settings::CloudSttMode::Realtime;
  // Runs in the background, since blocking on it here would leave no moment for a second start.
  auto first = core::JoinHandle<core::Status>::spawn(start_recording(host::AppHandle{}, asr));
  // A launched recorder shows that the first start is past its own check and holds the recording.
  ASSERT_TRUE(testing::wait_until([&] { return !recorder.launches().empty(); }, 60s));
  auto second = core::Runtime::global().block_on(start_recording(host::AppHandle{}, asr), 60s);
  ASSERT_TRUE(second);
  ASSERT_FALSE(*second);
  EXPECT_EQ(second->error().message, kRecordingAlreadyInProgress);
  // The inner limit is shorter than the outer one, so a start that hangs ends as a plain false
  // from wait_for and not as a failed block_on.
  ASSERT_TRUE(core::Runtime::global().block_on(first.wait_for(60s), 70s).value_or(false));
  auto started = first.take_value();
  ASSERT_TRUE(started && *started) << (started ? started->error().message : "lost");
  EXPECT_EQ(recorder.launches().size(), 1u) << "the refused start started nothing";

  const long pid = recorder.launches().front()["pid"].get<long>();
  (void)core::Runtime::global().block_on(stop_polling_only(), 30s);
  (void)core::Runtime::global().block_on(stop_screenpipe_sidecar(), 30s);
  // The stop request is never answered, so the recorder can only have ended by being killed.
  EXPECT_TRUE(testing::process_reaped(pid));
  // Stopping the polling first does not ask the recorder for anything; the one request comes from
  // stopping the recorder itself.
  EXPECT_EQ(recorder.count("/audio/stop"), 1u);
  (void)core::Runtime::global().block_on(stop_screenpipe_sidecar(), 30s);
  EXPECT_EQ(recorder.count("/audio/stop"), 1u) << "a second stop finds no recorder";
  settings::override_api_keys_toml_path(std::nullopt);
  EXPECT_TRUE((*catcher)->caught().empty());
}

}  // namespace
}  // namespace quorvil::recorder_sidecar
