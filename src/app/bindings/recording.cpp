// Command rows of the area "Recording".
#include "app/bindings/bindings.h"
#include "recording/cancel_recording.h"
#include "recording/finish_recording.h"
#include "recording/pause_resume.h"
#include "recording/recording_commands.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> recording_rows() {
  static constexpr auto kRows = commands::rows(
      commands::bind<"start_recording", &recording::start_recording_command, "sessionName", "visualMonitorId",
           "visualDecisionOptions", "state", "autosaveState", "pipelineState", "app">(),
      commands::bind<"set_recording", &recording::set_recording_command, "isRecording", "state", "config", "pipelineState", "app">(),
      commands::bind<"stop_recording", &recording::stop_recording, "state", "app">(),
      commands::bind<"capture_from_device", &recording::capture_from_device, "deviceName", "pipelineState">(),
      commands::bind<"pause_recording", &recording::pause_recording_command, "state", "uiState", "pipelineState", "autosaveState",
           "app">(),
      commands::bind<"resume_recording", &recording::resume_recording_command, "state", "uiState", "pipelineState",
           "autosaveState", "app">(),
      commands::bind<"cancel_recording", &recording::cancel_recording, "sessionId", "state", "pipelineState", "autosaveState",
           "app">(),
      commands::bind<"finish_recording", &recording::finish_recording_command, "state", "pipelineState", "autosaveState",
           "configState", "app">());
  return kRows;
}

}  // namespace quorvil::app::bindings
