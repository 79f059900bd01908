#include "agent/agent_event.h"

#include <fmt/format.h>

#include "agent/agent_http.h"
#include "agent/todo_progress.h"
#include "agent/json_members.h"
#include "core/json_depth.h"
#include "core/log.h"
#include "core/net/sse.h"
#include "core/text.h"

namespace quorvil::agent {
namespace {

using nlohmann::json;
namespace ae = agent_events;
constexpr std::string_view kEventStreamTarget = "quorvil::agent::events";

bool blank(std::string_view text) { return core::trim(text).empty(); }

struct ParsedEvent {
  json root;  // discarded when the data are not JSON
  const json* value = nullptr;
  const json* payload = nullptr;
  const json* event_value = nullptr;
  const json* properties = nullptr;
  std::string type;
};

void read_event(std::string_view event_name, std::string_view data, ParsedEvent& event) {
  event.root = core::parse_json_bounded_or_discarded<json>(data);
  if (!event.root.is_discarded()) event.value = &event.root;
  event.payload = json_member(event.value, "payload");
  event.event_value = event.payload ? event.payload : event.value;
  event.properties = json_member(event.event_value, "properties");
  auto type = first_string_member(event.value, {"type", "event"});
  if (!type) type = first_string_member(event.payload, {"type", "event"});
  event.type = type ? *type : std::string(event_name);
}

std::string candidate_text(const ParsedEvent& event, std::string_view data) {
  if (!event.value) return std::string(data);
  if (auto joined = join_text_parts(*event.value)) return *joined;
  if (auto text = first_string_field(*event.value, {"text", "content", "message"})) return *text;
  if (event.payload) {
    if (auto text = first_string_field(*event.payload, {"text", "content", "message"})) return *text;
  }
  return std::string(data);
}

std::optional<AgentEvent> general_rules(const ParsedEvent& event, std::string_view data) {
  const std::string& type = event.type;
  if ((type.size() >= 8 && type.starts_with("message.")) || type.find("part") != std::string::npos) {
    return ae::MessageSent{candidate_text(event, data)};
  }
  if (type.size() >= 5 && type.starts_with("file.")) {
    if (auto path = first_string_member(event.value, {"path", "filePath", "file"})) return ae::FileModified{*path};
  }
  return std::nullopt;
}

std::optional<AgentEvent> delta_rule(const json* properties) {
  auto delta = first_string_member(properties, {"delta"});
  if (!delta || blank(*delta)) return std::nullopt;
  return ae::Thinking{*delta};
}

std::optional<AgentEvent> convert_part(const json* properties, std::string_view session_id) {
  const json* part = json_member(properties, "part");
  auto part_type = first_string_member(part, {"type"});
  if (!part_type) return delta_rule(properties);
  const std::string& kind = *part_type;
  if (kind == "step-start" || kind == "step-finish") return ae::Action{kind, std::string(session_id)};
  if (kind == "text") {
    auto text = first_string_member(part, {"text"});
    if (!text) text = first_string_member(properties, {"delta"});
    if (!text || blank(*text)) return std::nullopt;
    std::string rest = extract_todo_progress(*text).text;
    if (blank(rest)) return std::nullopt;
    return ae::Thinking{std::move(rest)};
  }
  if (kind == "file") {
    auto url = first_string_member(part, {"url"});
    if (url && url->starts_with("data:")) return std::nullopt;
    if (auto name = first_string_member(part, {"filename"})) return ae::FileModified{*name};
    if (url) return ae::FileModified{*url};
    return delta_rule(properties);
  }
  if (kind == "tool") {
    const std::string tool = first_string_member(part, {"tool"}).value_or("tool");
    const std::string state = first_string_member(part, {"state"}).value_or("unknown");
    return ae::Action{fmt::format("tool:{}:{}", tool, state), std::string(session_id)};
  }
  if (kind == "patch") {
    const json* files = json_member(part, "files");
    if (files && files->is_array() && !files->empty() && files->front().is_string()) {
      return ae::FileModified{files->front().get<std::string>()};
    }
  }
  return delta_rule(properties);
}

core::Json time_json(std::chrono::system_clock::time_point at, bool& before_epoch) {
  const auto since = at.time_since_epoch();
  before_epoch = since.count() < 0;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  core::Json value = core::Json::object();
  value["secs_since_epoch"] = static_cast<std::uint64_t>(secs.count());
  value["nanos_since_epoch"] = static_cast<std::uint32_t>(nanos.count());
  return value;
}

std::string_view status_name(TaskStatus status) {
  switch (status) {
    case TaskStatus::Running: return "Running";
    case TaskStatus::Completed: return "Completed";
    case TaskStatus::Failed: return "Failed";
    case TaskStatus::Cancelled: return "Cancelled";
  }
  return "Completed";
}

core::Json wrapped(std::string_view variant, core::Json fields) {
  core::Json out = core::Json::object();
  out[std::string(variant)] = std::move(fields);
  return out;
}

}  // namespace

bool event_matches_session(const json* value, const json* event_value, const json* properties, std::string_view type,
                           std::string_view session_id) {
  std::vector<std::string> candidates;
  for (const json* holder : {value, event_value, properties}) {
    if (auto id = first_string_member(holder, {"session_id", "sessionId", "sessionID"})) candidates.push_back(*id);
  }
  if (auto id = first_string_member(json_member(properties, "info"), {"id", "session_id", "sessionId", "sessionID"})) {
    candidates.push_back(*id);
  }
  for (const std::string& candidate : candidates) {
    if (candidate != session_id) return false;
  }
  if (!candidates.empty()) return true;
  return !(type.size() >= 8 && type.starts_with("session."));
}

std::optional<std::string> message_part_delta_text(std::string_view session_id, std::string_view data) {
  const json value = core::parse_json_bounded_or_discarded<json>(data);
  if (!value.is_object()) return std::nullopt;
  const json* properties = nullptr;
  if (first_string_member(&value, {"type"}) == "message.part.delta") {
    properties = json_member(&value, "properties");
  } else if (const json* payload = json_member(&value, "payload");
             payload && payload->is_object() && first_string_member(payload, {"type"}) == "message.part.delta") {
    properties = json_member(payload, "properties");
  } else {
    return std::nullopt;
  }
  auto session = first_string_member(properties, {"session_id", "sessionId", "sessionID"});
  if (session && *session != session_id) return std::nullopt;
  auto delta = first_string_member(properties, {"delta"});
  if (first_string_member(properties, {"field"}) != "text" || !delta || delta->empty()) return std::nullopt;
  return delta;
}

std::optional<AgentEvent> convert_agent_event(std::string_view session_id, std::string_view event_name,
                                              std::string_view data) {
  ParsedEvent event;
  read_event(event_name, data, event);
  if (!event_matches_session(event.value, event.event_value, event.properties, event.type, session_id)) {
    return std::nullopt;
  }
  const std::string& type = event.type;
  const json* properties = event.properties;
  if (type == "file.edited") {
    auto path = first_string_member(properties, {"file", "path", "filePath"});
    if (!path) path = first_string_member(event.value, {"file", "path", "filePath"});
    if (path) return ae::FileModified{*path};
    return general_rules(event, data);
  }
  if (type == "session.error") {
    const json* error = json_member(properties, "error");
    return ae::Error{error ? error->dump() : std::string("session.error")};
  }
  if (type == "session.status") return std::nullopt;
  if (type == "session.created") {
    auto id = first_string_member(json_member(properties, "info"), {"id", "sessionID", "sessionId"});
    return ae::SessionCreated{id.value_or(std::string(session_id))};
  }
  if (type == "message.updated") return ae::MessageSent{candidate_text(event, data)};
  if (type == "command.executed" && properties) {
    const std::string name = first_string_member(properties, {"name"}).value_or("command");
    const std::string arguments = first_string_member(properties, {"arguments"}).value_or("");
    return ae::Action{fmt::format("command.executed:{} {}", name, arguments), std::string(session_id)};
  }
  if (type == "message.part.delta") {
    if (auto text = message_part_delta_text(session_id, data)) return ae::Thinking{*text};
    return general_rules(event, data);
  }
  if (type == "message.part.updated" || type == "message.part.removed") {
    if (!properties) return std::nullopt;
    return convert_part(properties, session_id);
  }
  return general_rules(event, data);
}

core::Result<core::Json> agent_event_json(const AgentEvent& event) {
  struct ToJson {
    core::Result<core::Json> operator()(const ae::SessionCreated& e) const {
      return wrapped("SessionCreated", core::Json{{"session_id", e.session_id}});
    }
    core::Result<core::Json> operator()(const ae::MessageSent& e) const {
      return wrapped("MessageSent", core::Json{{"content", e.content}});
    }
    core::Result<core::Json> operator()(const ae::Thinking& e) const {
      return wrapped("Thinking", core::Json{{"message", e.message}});
    }
    core::Result<core::Json> operator()(const ae::Action& e) const {
      core::Json fields = core::Json::object();
      fields["action"] = e.action;
      fields["target"] = e.target ? core::Json(*e.target) : core::Json(nullptr);
      return wrapped("Action", std::move(fields));
    }
    core::Result<core::Json> operator()(const ae::FileModified& e) const {
      if (!core::is_valid_utf8(e.path)) return core::fail("path contains invalid UTF-8 characters");
      return wrapped("FileModified", core::Json{{"path", e.path}});
    }
    core::Result<core::Json> operator()(const ae::Completed& e) const {
      for (const std::string& file : e.result.modified_files) {
        if (!core::is_valid_utf8(file)) return core::fail("path contains invalid UTF-8 characters");
      }
      bool before_epoch = false;
      core::Json timestamp = time_json(e.result.completed_at, before_epoch);
      if (before_epoch) return core::fail("SystemTime must be later than UNIX_EPOCH");
      core::Json result = core::Json::object();
      result["session_id"] = e.result.session_id;
      result["status"] = std::string(status_name(e.result.status));
      result["modified_files"] = e.result.modified_files;
      result["message"] = e.result.output;
      result["timestamp"] = std::move(timestamp);
      return wrapped("Completed", core::Json{{"result", std::move(result)}});
    }
    core::Result<core::Json> operator()(const ae::Error& e) const {
      return wrapped("Error", core::Json{{"error", e.error}});
    }
  };
  return std::visit(ToJson{}, event);
}

core::Task<std::expected<std::vector<AgentEvent>, AgentError>> stream_events(OpencodeAgentService service,
                                                                             std::string session_id,
                                                                             std::chrono::milliseconds window) {
  using Clock = std::chrono::steady_clock;
  auto stream_error = [](std::string detail) {
    return std::unexpected(AgentError{AgentError::Kind::EventStreamError, std::move(detail)});
  };
  core::log::debug(kEventStreamTarget, fmt::format("Streaming events from session {}", session_id));
  auto open = [&](std::string_view path) {
    auto request = agent_request(service, "GET", path, "", std::chrono::seconds(10));
    request.header("Accept", "text/event-stream");
    return service.http->open_stream(std::move(request));
  };
  auto opened = co_await open("/global/event");
  if (opened && opened->status() == 404) {
    auto fallback = co_await open("/event");
    opened = std::move(fallback);
  }
  if (!opened) co_return stream_error(opened.error().message);
  core::net::HttpStream stream = std::move(*opened);
  if (stream.status() < 200 || stream.status() > 299) {
    std::string body;
    while (true) {
      auto chunk = co_await stream.next();
      if (!chunk || !*chunk) break;
      body += **chunk;
    }
    co_return stream_error(fmt::format("HTTP {}: {}", status_display(stream.status()), body));
  }
  const Clock::time_point deadline = Clock::now() + window;
  core::net::SseDecoder decoder;
  std::vector<AgentEvent> events;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    auto chunk = co_await stream.next(std::max(left, std::chrono::milliseconds(0)));
    if (!chunk) {
      if (chunk.error().code == core::net::kErrorTimeout) co_return events;
      co_return stream_error(chunk.error().message);
    }
    if (!*chunk) co_return events;
    auto decoded = decoder.feed(**chunk);
    if (!decoded) {
      if (decoded.error().message == "invalid_utf8") co_return stream_error("Invalid UTF-8 in event stream");
      continue;
    }
    for (const core::net::SseEvent& sse : *decoded) {
      if (auto converted = convert_agent_event(session_id, sse.event.value_or(""), sse.data)) {
        events.push_back(std::move(*converted));
      }
    }
  }
}

}  // namespace quorvil::agent
