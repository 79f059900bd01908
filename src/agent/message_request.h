// The body of a message sent to an agent session, its diagnostic form, and the message id
// the client gives every user message (the reply's parent id names it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.h"

namespace quorvil::agent {

struct TextPart {
  std::string text;
};
struct FilePart {
  std::string mime;
  std::string url;
  std::optional<std::string> filename;
};
using MessagePart = std::variant<TextPart, FilePart>;

struct ModelOverride {
  std::string provider_id;
  std::string model_id;
  bool operator==(const ModelOverride&) const = default;
};

struct MessageRequest {
  std::optional<std::string> message_id;
  std::optional<ModelOverride> model;
  std::optional<std::string> agent;
  std::optional<bool> no_reply;
  std::optional<std::string> system;
  std::optional<std::string> variant;
  std::optional<nlohmann::json> tools;
  std::vector<MessagePart> parts;
};

// Compact JSON, members in the order of MessageRequest; unset members are left out.
std::string message_request_body(const MessageRequest& request);
// The same members with keys in byte order at every level, for the request stage line.
nlohmann::json request_diagnostic_json(const MessageRequest& request);

inline constexpr std::string_view kBase62Alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Three base-62 digits of min(n, 62^3 - 1).
std::string base62_counter(std::uint64_t n);

// "msg_", 12 hex digits of the time, the counter within the millisecond, 11 random base-62
// characters: 30 characters that sort by creation time.
std::string new_message_id();
// new_message_id for a given wall-clock millisecond (the counter state is shared).
std::string message_id_at(std::uint64_t unix_ms);

}  // namespace quorvil::agent
