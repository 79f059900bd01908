// The registry's capture tools through the command bridge, over the fake audio source and the
// fake realtime speech service: a meeting started and finished by a local caller, the refusals
// of a busy program and of another meeting's id, the recording-transition lock shared with the
// front end's commands, a stop right after the start and a start whose capture does not run.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "host/transition_lock.h"
#include "recording/capture_services_state.h"
#include "recording/capture_tools.h"
#include "recording/finish_recording.h"
#include "recording/finish_stages.h"
#include "support/run_task.h"
#include "storage/session_record.h"
#include "support/held_summary_stages.h"
#include "support/recording_app.h"
#include "support/wait.h"

namespace quorvil::recording {
namespace {

using namespace std::chrono_literals;
using core::Json;
namespace fs = std::filesystem;

class CaptureToolsTest : public RecordingTest {
 protected:
  CaptureToolsTest() {
    tools::ToolRegistry registry{"test-tools", "1"};
    registry.register_tool(make_capture_start_tool(harness.app()));
    registry.register_tool(make_capture_stop_tool(harness.app()));
    harness.states().manage(std::make_shared<tools::McpServerState>(std::move(registry)));
    harness.states().manage(testing::held_summary_stages(release));
    release->store(true);
    // No case looks at what is said after its stop: a stop waits a tenth of a second for the
    // last lines instead of a second.
    harness.states().state<CaptureServicesState>().live_timing.drain_window = 100ms;
  }
  void TearDown() override {
    release->store(true);
    stop_everything();
  }
  Json call(const std::string& command, const Json& payload = Json::object()) {
    auto answer = harness.call(command, payload, {}, 120s);
    EXPECT_TRUE(answer && answer->ok) << (answer ? answer->error_text() : answer.error().message);
    return answer ? answer->value : Json();
  }
  static Json refused(std::string_view error) { return Json{{"success", false}, {"error", error}}; }
  storage::SessionState stored_state(const std::string& id) { return storage::load_session_metadata(root(), id).value().state; }
  bool heard_final_line() {
    for (const auto& line : payloads("transcript:line")) {
      if (line["isFinal"] == true) return true;
    }
    return false;
  }

  std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(true);
};

TEST_F(CaptureToolsTest, ALocalCallerStartsAMeetingAndFinishesOnlyTheOneItNames) {
  record_realtime_and_batch();
  const Json started = call("mcp_capture_start", {{"sessionName", "Tool sync"}});
  ASSERT_EQ(started["success"], true) << started.dump();
  const std::string id = started["content"]["sessionId"];
  EXPECT_EQ(started.dump(), Json({{"success", true}, {"content", {{"sessionId", id}, {"status", "recording"}}}}).dump());
  EXPECT_EQ(stored_state(id), storage::SessionState::Recording);
  EXPECT_EQ(storage::load_session_metadata(root(), id)->name, "Tool sync");
  EXPECT_TRUE(pipeline_held());
  EXPECT_FALSE(host::recording_transition_lock().is_held());

  EXPECT_EQ(call("mcp_capture_start"), refused(kCaptureBusy));
  EXPECT_EQ(meeting_folders().size(), 1u);
  ASSERT_TRUE(testing::wait_until([&] { return heard_final_line(); }, 30s));

  // Paused is busy as well; the front end's resume goes on with the same meeting.
  ASSERT_EQ(call("pause_recording")["success"], true);
  EXPECT_EQ(stored_state(id), storage::SessionState::Paused);
  EXPECT_EQ(call("mcp_capture_start", {{"sessionName", "Another"}}), refused(kCaptureBusy));
  EXPECT_EQ(meeting_folders().size(), 1u);
  EXPECT_FALSE(host::recording_transition_lock().is_held());
  ASSERT_EQ(call("resume_recording")["success"], true);

  for (const char* other : {"2020-01-01_000000", ""}) {
    EXPECT_EQ(call("mcp_capture_stop", {{"sessionId", other}}), refused(kCaptureSessionChanged));
  }
  EXPECT_EQ(stored_state(id), storage::SessionState::Recording);
  EXPECT_FALSE(saw(kFinishingEvent));

  const Json stopped = call("mcp_capture_stop", {{"sessionId", id}});
  ASSERT_EQ(stopped["success"], true) << stopped.dump();
  const auto record = storage::load_session_metadata(root(), id).value();
  EXPECT_EQ(record.state, storage::SessionState::Ready);
  const fs::path wav = fs::absolute(account_folder(7) / id / "audio" / "0001.wav");
  ASSERT_TRUE(fs::exists(wav));
  ASSERT_TRUE(record.duration_ms && *record.duration_ms > 0);
  EXPECT_EQ(stopped.dump(), Json({{"success", true},
                                  {"content", {{"audioPath", wav.string()}, {"durationMs", *record.duration_ms}, {"sessionId", id}}}})
                                .dump());
  EXPECT_FALSE(pipeline_held());
  EXPECT_FALSE(host::recording_transition_lock().is_held());
  // The ready meeting is still the current one: a second stop runs the finish, whose refusal
  // is the answer.
  const Json again = call("mcp_capture_stop", {{"sessionId", id}});
  EXPECT_EQ(again["success"], false);
  EXPECT_TRUE(again["error"].get<std::string>().starts_with(kFinishFailedPrefix)) << again.dump();
}

TEST_F(CaptureToolsTest, TheToolsAndTheFrontEndRefuseEachOthersTransitions) {
  record_realtime_and_batch();
  {
    auto held = host::recording_transition_lock().try_acquire();
    ASSERT_TRUE(held);
    EXPECT_EQ(call("mcp_capture_start"), refused(host::kTransitionInProgress));
    EXPECT_EQ(call("mcp_capture_stop", {{"sessionId", "x"}}), refused(host::kTransitionInProgress));
  }
  EXPECT_TRUE(meeting_folders().empty());

  // A null name is no name: the meeting gets the program's own.
  const Json started = call("mcp_call_tool_json", {{"name", "capture_start"}, {"arguments", {{"sessionName", nullptr}}}});
  ASSERT_EQ(started["success"], true) << started.dump();
  const std::string id = started["content"]["sessionId"];
  EXPECT_FALSE(storage::load_session_metadata(root(), id)->name.empty());
  // Something was said, so the finish has a summary to write; it holds the lock until then.
  ASSERT_TRUE(testing::wait_until([&] { return heard_final_line(); }, 30s));
  release->store(false);
  auto stop = harness.invoke("mcp_capture_stop", Json{{"sessionId", id}});
  ASSERT_TRUE(testing::wait_until([&] { return stored_state(id) == storage::SessionState::Processing; }, 60s));
  EXPECT_TRUE(host::recording_transition_lock().is_held());
  EXPECT_EQ(call("start_recording"), refused(host::kTransitionInProgress));
  EXPECT_EQ(call("finish_recording"), refused(host::kTransitionInProgress));
  EXPECT_EQ(call("mcp_capture_start"), refused(host::kTransitionInProgress));
  release->store(true);
  auto stopped = stop.wait(120s);
  ASSERT_TRUE(stopped && stopped->ok);
  EXPECT_EQ(stopped->value["success"], true) << stopped->value.dump();
  EXPECT_EQ(stopped->value["content"]["sessionId"], id);
  EXPECT_FALSE(host::recording_transition_lock().is_held());
}

TEST_F(CaptureToolsTest, AStopRightAfterTheStartFinishesAMeetingInWhichNothingWasSaid) {
  use_silent_realtime_peer();
  // Nothing said is nothing to summarise: the held summary is never waited for.
  release->store(false);
  const Json started = call("mcp_capture_start", {{"sessionName", "Quick"}});
  ASSERT_EQ(started["success"], true) << started.dump();
  const std::string id = started["content"]["sessionId"];
  const Json stopped = call("mcp_capture_stop", {{"sessionId", id}});
  // Live speech alone keeps no audio.
  EXPECT_EQ(stopped.dump(),
            Json({{"success", true}, {"content", {{"audioPath", ""}, {"durationMs", 0}, {"sessionId", id}}}}).dump());
  EXPECT_EQ(stored_state(id), storage::SessionState::Ready);
  EXPECT_FALSE(pipeline_held());
  EXPECT_FALSE(host::recording_transition_lock().is_held());
}

TEST_F(CaptureToolsTest, OfTwoStartsAtOnceOneIsRefused) {
  record_realtime_and_batch();
  auto first = harness.invoke("mcp_capture_start", Json::object());
  auto second = harness.invoke("mcp_capture_start", Json::object());
  std::vector<Json> answers;
  for (auto* pending : {&first, &second}) {
    auto answer = pending->wait(120s);
    ASSERT_TRUE(answer && answer->ok);
    answers.push_back(answer->value);
  }
  const int succeeded = (answers[0]["success"] == true) + (answers[1]["success"] == true);
  EXPECT_EQ(succeeded, 1) << answers[0].dump() << answers[1].dump();
  for (const auto& answer : answers) {
    if (answer["success"] == false) {
      EXPECT_TRUE(answer["error"] == host::kTransitionInProgress || answer["error"] == kCaptureBusy) << answer.dump();
    }
  }
  EXPECT_EQ(meeting_folders().size(), 1u);
}

TEST_F(CaptureToolsTest, AStartWhoseCaptureDoesNotRunFinishesItsMeeting) {
  record_realtime_and_batch();
  audio->set_microphone_access(platform::audio::MicrophoneAccess::Denied);
  const Json failed = call("mcp_capture_start", {{"sessionName", "Planning"}});
  ASSERT_EQ(failed["success"], false);
  const std::string text = failed["error"];
  EXPECT_TRUE(text.starts_with("Capture failed: ")) << text;
  EXPECT_NE(text.find("microphone access is denied"), std::string::npos) << text;
  const auto folders = meeting_folders();
  ASSERT_EQ(folders.size(), 1u);
  // The clean-up's finish gave the meeting back, ready and no longer recording.
  EXPECT_EQ(stored_state(folders[0]), storage::SessionState::Ready);
  EXPECT_TRUE(text.ends_with("; cleanup succeeded: true")) << text;
  EXPECT_FALSE(pipeline_held());
  EXPECT_FALSE(host::recording_transition_lock().is_held());
}

TEST_F(CaptureToolsTest, ArgumentsThatDoNotReadAndAToolWithoutTheApplicationStartNothing) {
  const struct {
    const char* tool;
    Json arguments;
    std::string error;
  } cases[] = {
      {"capture_start", {{"sessionName", 3}}, "Invalid input: invalid type: integer `3`, expected a string"},
      {"capture_stop", Json::array({"x"}), "Invalid input: missing field `sessionId`"},
      {"capture_stop", {{"sessionId", nullptr}}, "Invalid input: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("mcp_call_tool_json", {{"name", c.tool}, {"arguments", c.arguments}}), refused(c.error)) << c.arguments.dump();
  }
  EXPECT_TRUE(meeting_folders().empty());
  for (const auto& tool : {make_capture_start_tool(std::nullopt), make_capture_stop_tool(std::nullopt)}) {
    auto result = testing::run(tool->call(Json{{"sessionId", "x"}}));
    EXPECT_EQ(result, tools::McpToolResult::failed(std::string(kCaptureNeedsApplication)));
  }
}

}  // namespace
}  // namespace quorvil::recording
