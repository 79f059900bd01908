// The end of an import that failed after its meeting exists: the meeting goes to error with
// everything written so far kept, and its open view hears why.
#pragma once

#include <string>
#include <string_view>

#include "core/runtime.h"
#include "host/app_handle.h"
#include "sessions/session_manager.h"

namespace quorvil::recording_import {

inline constexpr std::string_view kBatchAsrNetworkCode = "BATCH_ASR_NETWORK";

struct ImportFailure {
  std::string message;
  // The speech service could not be reached (a transport failure of the transcription).
  bool transport = false;
};

// While the meeting is the active one: "error" without a meeting id (INSUFFICIENT_CREDIT with
// the transcription credit text for a spent model quota, BATCH_ASR_NETWORK with the message
// for a transport failure, else ERROR with the message), its in-memory state error and, once
// stored, the state published. session.json gets state error in any case (a failed write is
// logged). Answers the message.
core::Task<std::string> fail_import(host::AppHandle app, sessions::SessionManager& manager, std::string session_id,
                                    ImportFailure failure);

}  // namespace quorvil::recording_import
