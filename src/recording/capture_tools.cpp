/*
 * Two tools start and stop a meeting's capture on behalf of a tool caller. Each call reads its
 * JSON input, then passes admit(), which hands back the application, the held transition lock and
 * the managed states as one value. Only then is the current meeting looked at, so that the check
 * and the change it allows happen under the same lock. The stop and the clean-up after a failed
 * capture share finish_capture_for_tool, which takes the lock over from the call.
 */
#include "recording/capture_tools.h"

#include <fmt/format.h>

#include <expected>
#include <filesystem>

#include "capture/audio_pipeline_state.h"
#include "core/json_read.h"
#include "core/record.h"
#include "host/transition_lock.h"
#include "live_transcription/transcript_autosave_state.h"
#include "recording/finish_recording.h"
#include "recording/set_recording.h"
#include "recording/start_recording.h"
#include "sessions/session_manager.h"
#include "settings/settings_state.h"
#include "storage/session_metadata.h"
#include "storage/storage_root.h"

namespace quorvil::recording {
namespace {

using tools::McpToolResult;

// The key "sessionName" is written here and again in make_capture_start_tool's schema; nothing
// ties the two together, so change both at once.
struct CaptureStartInput {
  std::optional<std::string> session_name;

  static constexpr auto fields() {
    return core::record<CaptureStartInput>("CaptureStartInput",
                                           core::field("sessionName", &CaptureStartInput::session_name));
  }
};

struct CaptureStopInput {
  std::string session_id;

  static constexpr auto fields() {
    return core::record<CaptureStopInput>("CaptureStopInput", core::field("sessionId", &CaptureStopInput::session_id));
  }
};

// Describes an input object with a single text property. With key "sessionId" and required true,
// "required" becomes ["sessionId"]; with required false it is an empty array, not left out.
tools::McpToolDefinition capture_definition(std::string_view name, std::string_view description, std::string_view key,
                                            std::string_view key_description, bool required) {
  core::Json properties = core::Json::object();
  properties[std::string(key)] = {{"description", std::string(key_description)}, {"type", "string"}};
  core::Json schema = core::Json::object();
  schema["properties"] = std::move(properties);
  schema["required"] = required ? core::Json::array({std::string(key)}) : core::Json::array();
  schema["type"] = "object";
  return {std::string(name), std::string(description), std::move(schema)};
}

// The managed states a start and a finish use.
struct CaptureStates {
  // Shared ownership keeps the states alive while a call is suspended, because the finish takes
  // them by reference.
  std::shared_ptr<sessions::SessionManagerState> sessions;
  std::shared_ptr<capture::AudioPipelineState> pipeline;
  std::shared_ptr<live_transcription::TranscriptAutosaveState> autosave;
  std::shared_ptr<settings::ConfigWrapper> config;
};

// All or nothing: one absent state gives nullopt, so code past admission dereferences the four
// pointers without checking them again.
std::optional<CaptureStates> capture_states(const host::AppHandle& app) {
  CaptureStates states{app.states->try_state<sessions::SessionManagerState>(),
                       app.states->try_state<capture::AudioPipelineState>(),
                       app.states->try_state<live_transcription::TranscriptAutosaveState>(),
                       app.states->try_state<settings::ConfigWrapper>()};
  if (!states.sessions || !states.pipeline || !states.autosave || !states.config) return std::nullopt;
  return states;
}

// The finish of the current meeting under the held lock, as the meeting it finished or the
// text of why not.
core::Task<core::Result<sessions::Session>> finish_capture_for_tool(host::AppHandle app, const CaptureStates& states,
                                                                    host::TransitionLock::Guard transition) {
  // The finish works on references into `states`, so the caller has to keep that value until this
  // await returns. The lock moves in with it and is given back by the finish, not by the tool
  // call.
  auto outcome = co_await run_finish_in_memory_scope(app, *states.sessions, *states.pipeline, *states.autosave,
                                                     *states.config, std::move(transition));
  // A success without a meeting is answered as a failure, since callers need the finished
  // meeting's id. Otherwise the finish's own error text comes before the general one.
  if (outcome.success && outcome.session) co_return std::move(*outcome.session);
  if (outcome.success) co_return core::fail(std::string(kMissingFinishedSession));
  if (outcome.error) co_return core::fail(std::move(*outcome.error));
  co_return core::fail(std::string(kFailedToFinishCapture));
}

// The id becomes a folder name, so it has to be a single plain path component before a path is
// built from it. Each failure gives an empty string, and the error_code overloads report file
// system errors without throwing.
std::string kept_audio_path(const sessions::SessionManager& manager, const std::string& session_id) {
  if (!storage::is_plain_path_component(session_id)) return {};
  std::error_code ec;
  const auto wav = std::filesystem::absolute(storage::session_dir_path(manager.store(), session_id) / "audio" / "0001.wav", ec);
  // A missing file and a folder of that name both count as no audio.
  if (ec || !std::filesystem::is_regular_file(wav, ec)) return {};
  return wav.string();
}

// Holds what both tools share, the definition and the admission; a derived tool adds just its
// call().
class CaptureTool : public tools::McpTool {
 public:
  CaptureTool(tools::McpToolDefinition definition, std::optional<host::AppHandle> app)
      : m_definition(std::move(definition)), m_app(app) {}
  const tools::McpToolDefinition& definition() const override { return m_definition; }

 protected:
  // What a call needs before it acts: the application, the recording transition held and the
  // managed states; else the failure the call answers.
  struct Admitted {
    host::AppHandle app;
    // Stays in the call's frame unless a finish takes it, so a start that succeeds holds the lock
    // until its call ends.
    host::TransitionLock::Guard transition;
    CaptureStates states;
  };
  // Gathers everything a call needs or answers with a ready-made failure. The lock is tried, not
  // awaited, so a call during another transition is refused at once. If the states are then
  // missing, the local guard frees the lock on return.
  std::expected<Admitted, McpToolResult> admit() const {
    if (!m_app || !m_app->states) return std::unexpected(McpToolResult::failed(std::string(kCaptureNeedsApplication)));
    auto transition = host::recording_transition_lock().try_acquire();
    if (!transition) return std::unexpected(McpToolResult::failed(std::string(host::kTransitionInProgress)));
    auto states = capture_states(*m_app);
    if (!states) return std::unexpected(McpToolResult::failed(std::string(kCaptureNeedsApplication)));
    return Admitted{*m_app, std::move(*transition), std::move(*states)};
  }

 private:
  tools::McpToolDefinition m_definition;
  std::optional<host::AppHandle> m_app;
};

class CaptureStartTool final : public CaptureTool {
 public:
  using CaptureTool::CaptureTool;

  core::Task<McpToolResult> call(core::Json arguments) override {
    auto input = core::read_json<CaptureStartInput>(arguments);
    // Input is read before admission, so a malformed call never touches the transition lock.
    if (!input) co_return McpToolResult::failed("Invalid input: " + input.error().message);
    auto admitted = admit();
    if (!admitted) co_return std::move(admitted.error());
    const host::AppHandle handle = admitted->app;
    // Refers into `admitted`; later only its transition member is moved out, so this stays valid
    // through the clean-up finish.
    const CaptureStates& states = admitted->states;
    // Asked under the lock and before start_recording, so a refusal here leaves nothing to undo.
    if (storage::is_busy_session_state(co_await states.sessions->manager->current_session_state())) {
      co_return McpToolResult::failed(std::string(kCaptureBusy));
    }

    auto started = co_await start_recording(handle, std::move(input->session_name), false);
    if (!started.started) co_return McpToolResult::failed(started.error.value_or(std::string(kFailedToStartCapture)));
    if (!started.session) co_return McpToolResult::failed(std::string(kMissingStartedSession));
    const std::string session_id = started.session->id;

    // The new meeting already exists at this point, so a capture that fails has to be followed by
    // a finish and not just reported.
    auto capture = co_await set_recording(handle, true);
    if (!capture) {
      // Handing the same guard on leaves no gap in which another transition could slip in between
      // the failed capture and its clean-up.
      auto cleanup = co_await finish_capture_for_tool(handle, states, std::move(admitted->transition));
      // The call fails even when the clean-up works. A capture error "no device" gives "Capture
      // failed: no device; cleanup succeeded: true"; the clean-up's own error text is dropped.
      co_return McpToolResult::failed(
          fmt::format("Capture failed: {}; cleanup succeeded: {}", capture.error().message, cleanup ? "true" : "false"));
    }
    core::Json content = core::Json::object();
    content["sessionId"] = session_id;
    content["status"] = "recording";
    co_return McpToolResult::ok(std::move(content));
  }
};

class CaptureStopTool final : public CaptureTool {
 public:
  using CaptureTool::CaptureTool;

  core::Task<McpToolResult> call(core::Json arguments) override {
    auto input = core::read_json<CaptureStopInput>(arguments);
    if (!input) co_return McpToolResult::failed("Invalid input: " + input.error().message);
    auto admitted = admit();
    if (!admitted) co_return std::move(admitted.error());
    const host::AppHandle handle = admitted->app;
    const CaptureStates& states = admitted->states;
    const auto current = co_await states.sessions->manager->current_session_id();
    // Having no current meeting is refused with the same text as naming a different one.
    if (!current || *current != input->session_id) co_return McpToolResult::failed(std::string(kCaptureSessionChanged));

    auto finished = co_await finish_capture_for_tool(handle, states, std::move(admitted->transition));
    if (!finished) co_return McpToolResult::failed(finished.error().message);
    core::Json content = core::Json::object();
    // Looked up after the finish, because stopping the capture is what writes the WAV files. An
    // empty path does not fail the call.
    content["audioPath"] = kept_audio_path(*states.sessions->manager, finished->id);
    content["durationMs"] = finished->duration_ms.value_or(0);
    content["sessionId"] = finished->id;
    co_return McpToolResult::ok(std::move(content));
  }
};

}  // namespace

// Without an application the tool is still made and can show its definition; admit() is what turns
// its calls down.
std::shared_ptr<tools::McpTool> make_capture_start_tool(std::optional<host::AppHandle> app) {
  return std::make_shared<CaptureStartTool>(
      capture_definition(kCaptureStartToolName, "Start audio capture for a new meeting session", "sessionName",
                         "Optional name for the session", false),
      app);
}

// The schema marks "sessionId" as required to match CaptureStopInput, where the field is not
// optional.
std::shared_ptr<tools::McpTool> make_capture_stop_tool(std::optional<host::AppHandle> app) {
  return std::make_shared<CaptureStopTool>(
      capture_definition(kCaptureStopToolName, "Stop audio capture and transition to processing", "sessionId",
                         "Session ID to stop", true),
      app);
}

}  // namespace quorvil::recording
