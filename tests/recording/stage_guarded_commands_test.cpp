// Every business command refused while the session-workflows (9) or settings-recovery (14)
// stage of the UI self-check runs, through the command bridge: its text, the refusal counted in
// the stage's record, and nothing started.
#include <gtest/gtest.h>

#include "host/chat_cancel_state.h"
#include "sealed_case/check_stages.h"
#include "sealed_case/stage_guards.h"
#include "sealed_case/ui_check_case.h"
#include "sessions/agent_runs.h"
#include "support/recording_app.h"

namespace quorvil::recording {
namespace {

using core::Json;

struct GuardedCommand {
  const char* name;
  Json args;
};

// One list serves both stages and also gives the expected count, so a command added here is
// checked in both without further changes. Some commands take their arguments flat, others inside
// "params".
const std::vector<GuardedCommand>& guarded_commands() {
  static const std::vector<GuardedCommand> commands = {
      {"start_recording", Json{{"sessionName", "Refused meeting"}}},
      {"set_recording", Json{{"isRecording", true}}},
      {"finish_recording", Json::object()},
      {"cancel_recording", Json{{"sessionId", "m1"}}},
      {"set_recording_screenshot_source", Json{{"sessionId", "m1"}, {"sourceId", "auto-window"}}},
      {"send_message", Json{{"params", Json{{"message", "hello"}, {"sessionId", "m1"}}}}},
      {"abort_chat", Json{{"params", Json{{"sessionId", "m1"}}}}},
      {"start_agent_run", Json{{"params", Json{{"sessionId", "m1"}}}}},
      {"undo_file_edit", Json{{"fileId", "f1"}, {"filePath", "/tmp/a.txt"}, {"backupPath", "/tmp/a.bak"}}},
  };
  return commands;
}

class StageGuardedCommandsTest : public RecordingTest, public ::testing::WithParamInterface<int> {
 protected:
  StageGuardedCommandsTest() {
    harness.states().manage(std::make_shared<host::ChatCancelState>());
    harness.states().manage(std::make_shared<sessions::RunCancellationState>());
  }
  // The check's case and stages are reached through free functions, not through the harness, so
  // they would outlast the fixture. Clearing them lets the next stage start without this one's
  // record.
  ~StageGuardedCommandsTest() override {
    sealed_case::clear_ui_check_case();
    sealed_case::clear_check_stages();
  }

  // The refusal's text: a rejected command's error, or the envelope's.
  std::string refusal_of(const GuardedCommand& command) {
    // Each outcome gives a different text: a failed call starts with "no answer: ", a rejected
    // command gives its error, an envelope with success false gives its "error" field, and the
    // rest start with "accepted: ". An envelope without "success" counts as accepted, so a command
    // that slipped through can't match the expected refusal.
    auto answer = harness.call(command.name, command.args);
    if (!answer) return "no answer: " + answer.error().message;
    if (!answer->ok) return answer->error_text();
    if (answer->value.is_object() && !answer->value.value("success", true)) return answer->value.value("error", "");
    return "accepted: " + answer->value.dump();
  }
};

TEST_P(StageGuardedCommandsTest, EveryBusinessCommandIsRefusedWithTheStagesTextAndCounted) {
  const int mode = GetParam();
  sealed_case::UiCheckCase record;
  record.which = mode;
  // The check's own record is set up before the state of the stage is installed.
  ASSERT_TRUE(sealed_case::init_capture_check_state(record));
  const bool workflows = mode == sealed_case::kSessionWorkflowsMode;
  if (workflows) {
    ASSERT_TRUE(sealed_case::install_session_workflows_state(sealed_case::SessionWorkflowsState{.account = 5}));
  } else {
    ASSERT_TRUE(sealed_case::install_settings_recovery_state(sealed_case::SettingsRecoveryState{.account = 5}));
  }
  const std::string text =
      workflows ? "workflows_business_action_forbidden" : "settings_business_action_forbidden";
  for (const auto& command : guarded_commands()) {
    EXPECT_EQ(refusal_of(command), text) << command.name;
  }
  std::uint64_t counted = 0;
  if (workflows) {
    // The lock is a temporary, given back at the end of this statement, so it isn't held during
    // the checks below.
    counted = (*sealed_case::lock_session_workflows_state())->progress.unexpected_actions;
  } else {
    counted = (*sealed_case::lock_settings_recovery_state())->progress.unexpected_actions;
  }
  // An exact match: nine commands must give nine counts, so a refusal counted twice fails as
  // surely as one left out.
  EXPECT_EQ(counted, guarded_commands().size());
  // Nothing began: no meeting was made and no capture holds the pipeline.
  EXPECT_TRUE(meeting_folders().empty());
  EXPECT_FALSE(pipeline_held());
}

INSTANTIATE_TEST_SUITE_P(Stages, StageGuardedCommandsTest,
                         ::testing::Values(sealed_case::kSessionWorkflowsMode, sealed_case::kSettingsRecoveryMode));

}  // namespace
}  // namespace quorvil::recording
