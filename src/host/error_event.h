// The "error" event that tells every web view of a failure: a code ("ERROR" or a specific one
// such as AUDIO_CAPTURE_INTERRUPTED), the message, and the meeting id when it concerns one.
#pragma once

#include <optional>
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "host/app_handle.h"

namespace quorvil::host {

struct ErrorPayload {
  std::string code;
  std::string message;
  std::optional<std::string> session_id;
};

inline ErrorPayload new_error_payload(std::string code, std::string message) {
  return ErrorPayload{std::move(code), std::move(message), std::nullopt};
}

// {code, message, sessionId (left out when absent)}.
core::Json error_payload_to_json(const ErrorPayload& payload);

core::Status emit_error_event(const AppHandle& app, const ErrorPayload& payload);
// "error" with the code "ERROR"; the result of the emit is dropped.
void emit_generic_error(const AppHandle& app, std::string message);
// "error" with a code of its own and no meeting id.
void emit_error_with_code(const AppHandle& app, std::string code, std::string message);
// "error" about one meeting.
void emit_session_error(const AppHandle& app, std::string session_id, std::string code, std::string message);
// "error:cleared" with a null payload: an earlier error no longer holds.
void emit_error_cleared(const AppHandle& app);
// "pipeline:progress" {stage, percent, message}.
void emit_pipeline_progress(const AppHandle& app, std::string stage, double percent, std::string message);
// "session:metadata_updated" {sessionId, title, source}: the meeting's title changed.
void emit_session_metadata_updated(const AppHandle& app, std::string session_id, std::string title,
                                   std::string source);

}  // namespace quorvil::host
