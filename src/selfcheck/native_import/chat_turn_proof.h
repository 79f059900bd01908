// What proves the native import check's one chat request and its answer, from three sources
// that do not depend on each other: the agent server's history of the check's session, the
// check's record of the chat turn, and the meeting's stored chat. All three compare against the
// same fixed prompt as sent and the same acknowledgement.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "sealed_case/chat_observers.h"
#include "storage/storage_root.h"

namespace quorvil::selfcheck::native_import {

inline constexpr std::string_view kImportAck = "QUORVILIMPORTACK42";
inline constexpr std::size_t kAgentMessageTextLimit = 1048576;

// The fixed prompt document (437 bytes) whose fenced block is the request.
std::string_view native_import_ack_prompt();
// The prompt as the page sends it: the document's block with no placeholder filled;
// "native_ack_prompt_missing" when the document has no complete fence.
core::Result<std::string> native_import_prompt_as_sent();

// The text without its leading and trailing Unicode white space is the acknowledgement.
bool matches_import_ack(std::string_view reply);

// The number of "tool" parts of the session's history when it holds exactly the one prompted
// request and one acknowledgement of it. Codes: "native_sdk_history_invalid",
// "native_sdk_request_mismatch", "native_sdk_turn_missing", "native_sdk_turn_mismatch",
// "native_sdk_ack_missing".
core::Result<std::uint64_t> verify_agent_history(const core::Json& messages, std::string_view agent_session,
                                                 std::string_view prompt);

// The chat turn's record of the request (entry 0): one final event that acknowledged it, no
// token, error or cancellation event, and the turn over.
bool chat_turn_record_ok(const std::optional<sealed_case::ChatObserver>& turn);

// The meeting's stored chat holds an acknowledgement and a user message with the prompt and
// exactly the five inputs of `check_root` attached, each under its own file name. False when
// there is no meeting or the chat or the prompt cannot be had.
bool verify_chat_history(const storage::StorageRoot& sessions, const std::filesystem::path& check_root,
                         const std::optional<std::string>& meeting);

}  // namespace quorvil::selfcheck::native_import
