// A stored meeting processed again (`pipeline_process_session`): its summary written anew
// from its transcript and to-dos, with the application's context, and its to-do list sent to
// the front end again afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/record.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/command_envelope.h"
#include "sessions/session_manager.h"

namespace quorvil::workstream {

inline constexpr std::string_view kLogStreamActive = "debug: opencode log stream active";

struct PipelineProcessSessionParams {
  std::string session_id;
  // Accepted; no to-do is executed.
  std::optional<bool> auto_execute;

  static constexpr auto fields() {
    return core::record<PipelineProcessSessionParams>(
               "PipelineProcessSessionParams", core::field("sessionId", &PipelineProcessSessionParams::session_id),
               core::field("autoExecute", &PipelineProcessSessionParams::auto_execute))
        .or_sequence();
  }
};

// Always appends kLogStreamActive to the agent event log first. Fails inside the envelope with
// the summary run's message; "todo:list" follows only a success.
core::Task<host::CommandEnvelope<core::Json>> pipeline_process_session(PipelineProcessSessionParams params,
                                                                           sessions::SessionManagerState& state,
                                                                           host::AppHandle app);

}  // namespace quorvil::workstream
