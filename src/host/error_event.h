// The "error" event that tells every web view of a failure: a code ("ERROR" or a specific one
// such as AUDIO_CAPTURE_INTERRUPTED), the message, and the meeting id when it concerns one.
#pragma once

#include <optional>
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "host/app_handle.h"

namespace quorvil::recording {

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

core::Status emit_error_event(const app::AppHandle& app, const ErrorPayload& payload);
// "error" with the code "ERROR"; the result of the emit is dropped.
void emit_generic_error(const app::AppHandle& app, std::string message);

}  // namespace quorvil::recording
