// One invocation of a command by the front end, as the shell hands it to the dispatcher:
// who called, the name, the payload and the one-shot way back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "host/app_handle.h"

namespace quorvil::commands {

// The web view that sent the request and the application it belongs to.
struct CallerRef {
  std::string webview_label;
  std::string window_label;
  // False when the window holds several web views and this is not its own one.
  bool is_window_webview = true;
  host::AppHandle app;
  // The address of the calling page; empty for a call that did not come from a page.
  std::string page_url;
};

// Either a JSON value (normally an object keyed by argument name) or raw bytes.
struct RequestPayload {
  std::variant<core::Json, std::vector<std::uint8_t>> value;

  RequestPayload() : value(core::Json::object()) {}
  RequestPayload(core::Json json) : value(std::move(json)) {}
  RequestPayload(std::vector<std::uint8_t> bytes) : value(std::move(bytes)) {}

  bool is_bytes() const { return std::holds_alternative<std::vector<std::uint8_t>>(value); }
  // The JSON value, or null for a byte payload.
  const core::Json* json() const { return std::get_if<core::Json>(&value); }
};

// The answer: `ok` with the JSON text of the value, or not `ok` with the JSON text of the
// error value (nearly always a JSON string).
struct CommandReply {
  bool ok = false;
  std::string json;

  static CommandReply resolved(std::string json_text) { return {true, std::move(json_text)}; }
  static CommandReply rejected(std::string json_text) { return {false, std::move(json_text)}; }
  // A rejection whose error value is the string `message`.
  static CommandReply rejected_with(std::string_view message);
};

// Where an answer goes: the calling web view, the command and the front end's two
// continuation ids.
struct ReplyTarget {
  CallerRef caller;
  std::string command;
  std::uint32_t callback_id = 0;
  std::uint32_t error_id = 0;
};

using Responder = std::function<void(const ReplyTarget&, CommandReply)>;

// The one-shot way back. Copies share one responder (the shell keeps a copy to answer
// requests the dispatcher declines); the first answer takes it out, a second one fails with
// "resolver consumed".
class ReplyChannel {
 public:
  ReplyChannel() = default;
  ReplyChannel(ReplyTarget target, Responder responder);

  core::Status answer(CommandReply reply) const;
  bool answered() const;
  const ReplyTarget& target() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> m_shared;
};

struct CommandRequest {
  CallerRef caller;
  std::string name;
  RequestPayload payload;
  std::vector<std::pair<std::string, std::string>> headers;
  // Access entries the shell resolved for this command and caller; the program's own
  // commands take nothing from them.
  std::vector<std::string> access;
  ReplyChannel reply;

  CommandRequest() = default;
  CommandRequest(CommandRequest&&) noexcept = default;
  CommandRequest& operator=(CommandRequest&&) noexcept = default;
  CommandRequest(const CommandRequest&) = delete;
  CommandRequest& operator=(const CommandRequest&) = delete;
};

// Builds a request whose reply channel answers through `responder`.
CommandRequest make_request(CallerRef caller, std::string name, RequestPayload payload, std::uint32_t callback_id,
                            std::uint32_t error_id, Responder responder);

}  // namespace quorvil::commands
