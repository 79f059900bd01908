// What the answer to a message tells about the turn: the message it replies to, when it was
// created, whether it is a finished assistant message, the token figures and the provider's
// own status, recorded in the request's timing row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json.h"

namespace quorvil::agent {

// The first of info.parentID, info.parentId, info.parent_id that holds a string.
std::optional<std::string> read_reply_parent_id(const nlohmann::json& reply);

// info.time.created as milliseconds: a negative integer reinterpreted as unsigned, a fraction
// truncated toward zero (negative fractions give 0, too large ones the largest value).
std::optional<std::uint64_t> read_reply_created_ms(const nlohmann::json& reply);

// Fills `http_status`, `provider_http_status` (info.error.data.statusCode from 100 to 599),
// `completed`, `error_category` and `usage` of a timing row from a reply (not JSON: discarded).
void record_reply_outcome(core::Json& details, int status, const nlohmann::json& reply);

// A reply found stale or foreign: not completed, category "reply_correlation_failed", no
// usage, no provider status; the HTTP status stays.
void mark_reply_correlation_failed(core::Json& details);

}  // namespace quorvil::agent
