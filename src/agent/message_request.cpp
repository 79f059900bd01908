#include "agent/message_request.h"


#include <array>
#include <chrono>
#include <fmt/format.h>
#include <mutex>

#include "core/fatal.h"
#include "core/ids.h"

namespace quorvil::agent {
namespace {

struct MessageIdState {
  std::mutex mutex;
  std::uint64_t last_ms = 0;
  std::uint64_t counter = 0;
};

MessageIdState& message_id_state() {
  static MessageIdState state;
  return state;
}


core::Json part_body(const MessagePart& part) {
  core::Json body = core::Json::object();
  if (const auto* text = std::get_if<TextPart>(&part)) {
    body["type"] = "text";
    body["text"] = text->text;
  } else {
    const auto& file = std::get<FilePart>(part);
    body["type"] = "file";
    body["mime"] = file.mime;
    body["url"] = file.url;
    if (file.filename) body["filename"] = *file.filename;
  }
  return body;
}

}  // namespace

std::string message_request_body(const MessageRequest& request) {
  core::Json body = core::Json::object();
  if (request.message_id) body["messageID"] = *request.message_id;
  if (request.model) {
    body["model"] = core::Json::object();
    body["model"]["providerID"] = request.model->provider_id;
    body["model"]["modelID"] = request.model->model_id;
  }
  if (request.agent) body["agent"] = *request.agent;
  if (request.no_reply) body["noReply"] = *request.no_reply;
  if (request.system) body["system"] = *request.system;
  if (request.variant) body["variant"] = *request.variant;
  if (request.tools) body["tools"] = core::Json::parse(request.tools->dump());
  body["parts"] = core::Json::array();
  for (const MessagePart& part : request.parts) body["parts"].push_back(part_body(part));
  return body.dump();
}

nlohmann::json request_diagnostic_json(const MessageRequest& request) {
  return nlohmann::json::parse(message_request_body(request));
}

std::string base62_counter(std::uint64_t n) {
  const std::uint64_t c = std::min<std::uint64_t>(n, 238327);
  return {kBase62Alphabet[c / 3844], kBase62Alphabet[(c / 62) % 62], kBase62Alphabet[c % 62]};
}

std::string message_id_at(std::uint64_t unix_ms) {
  std::uint64_t counter = 0;
  {
    MessageIdState& state = message_id_state();
    std::lock_guard lock(state.mutex);
    counter = unix_ms == state.last_ms ? state.counter + 1 : 0;
    state.last_ms = unix_ms;
    state.counter = counter;
  }
  const std::uint64_t time_part = (unix_ms * 4096 + 1) & ((std::uint64_t{1} << 48) - 1);
  std::string id = fmt::format("msg_{:012x}{}", time_part, base62_counter(counter));
  const auto random = core::random_uuid_bytes();
  if (!random) core::fatal_error("cannot draw a message id from the system's random source");
  for (std::size_t i = 0; i < 11; ++i) id.push_back(kBase62Alphabet[(*random)[i] % 62]);
  return id;
}

std::string new_message_id() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return message_id_at(ms < 0 ? 0 : static_cast<std::uint64_t>(ms));
}

}  // namespace quorvil::agent
