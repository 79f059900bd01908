/*
 * Turns the session's server-sent events into front-end events and keeps the turn's state in the
 * ChatStreamContext. handle_chat_stream_event first tries an event as reply text; one that
 * releases text goes out through emit_text and ends there. Other events that parse pass the turn
 * close, the step log and the general conversion, in that order. With tracking or a run, text is
 * held per part until its message is known as a reply. No lock guards the context, so events must
 * be handled one at a time.
 */
#include "agent/chat_stream_events.h"

#include <algorithm>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/agent_event.h"
#include "agent/json_members.h"
#include "core/json_depth.h"
#include "core/log.h"
#include "core/text.h"
#include "host/chat_event_payload.h"

namespace quorvil::agent {
namespace {

using nlohmann::json;
constexpr std::string_view kChatStreamTarget = "quorvil::agent::chat_stream";

// One event's data read once: the root, the payload (the root itself without an envelope),
// its properties, part and info.
struct ChatEventView {
  // Owns the parsed tree; the pointers below point into it or at it, so a filled view must not be
  // copied or moved.
  json root;
  const json* payload = nullptr;
  const json* properties = nullptr;
  const json* part = nullptr;
  const json* info = nullptr;
  std::string type;
};

bool read_view(std::string_view data, const std::optional<std::string>& name, ChatEventView& view) {
  view.root = core::parse_json_bounded_or_discarded<json>(data);
  if (view.root.is_discarded()) return false;
  const json* payload = json_member(&view.root, "payload");
  view.payload = payload ? payload : &view.root;
  view.properties = json_member(view.payload, "properties");
  view.part = json_member(view.properties, "part");
  view.info = json_member(view.properties, "info");
  auto type = first_string_member(view.payload, {"type"});
  view.type = type ? *type : name.value_or("");
  return true;
}

// Every object of the event names a session, and all name this one.
bool names_only_session(const ChatEventView& view, std::string_view session_id) {
  // An object without a session id is passed over, but at least one must carry it. With "s1" asked
  // for, properties naming "s1" beside a part naming none give true; a part naming "s2", or no id
  // anywhere, gives false.
  bool named = false;
  for (const json* holder : {&view.root, view.payload, view.properties, view.part, view.info}) {
    if (!holder || !holder->is_object()) continue;
    if (auto id = first_string_member(holder, {"sessionID", "sessionId", "session_id"})) {
      if (*id != session_id) return false;
      named = true;
    }
  }
  return named;
}

// Hands out what the message's parts hold beyond their `emitted` offset and moves the offsets on,
// so no byte goes out twice. A part holding "Hello" with 2 bytes emitted yields "llo" and then
// stands at 5. A message not marked as a reply yields nothing, and its text stays held.
std::optional<std::string> take_released_text(TurnTextState& state, const std::string& message_id) {
  auto message = state.messages.find(message_id);
  if (message == state.messages.end() || !message->second) return std::nullopt;
  std::string released;
  // Parts go out in the order of their first arrival; walking the map would order them by key.
  for (const std::string& key : state.part_order) {
    PartText& part = state.parts.at(key);
    if (part.message_id != message_id || part.text.size() <= part.emitted) continue;
    released.append(part.text, part.emitted);
    part.emitted = part.text.size();
  }
  if (released.empty()) return std::nullopt;
  return released;
}

std::optional<std::string> record_part_text(ChatStreamContext& context, const ChatEventView& view, std::string text,
                                            bool snapshot) {
  if (text.empty()) return std::nullopt;
  auto message_id = first_string_member(view.part, {"messageID", "messageId", "message_id"});
  if (!message_id) message_id = first_string_member(view.properties, {"messageID", "messageId", "message_id"});
  auto part_id = first_string_member(view.part, {"id", "partID", "partId"});
  if (!part_id) part_id = first_string_member(view.properties, {"partID", "partId", "part_id"});
  if (!message_id || !part_id) return std::nullopt;
  std::string key = *message_id;
  // The NUL keeps apart id pairs that would otherwise join to the same key, such as "a" with "bc"
  // and "ab" with "c".
  key.push_back('\0');
  key += *part_id;
  TurnTextState& state = context.turn_text;
  auto [entry, inserted] = state.parts.try_emplace(key, PartText{*message_id, "", 0, snapshot});
  if (inserted) state.part_order.push_back(key);
  PartText& part = entry->second;
  // A part's first event settles whether it grows by deltas or by snapshots, and text of the other
  // kind is ignored: a delta "lo" after the snapshot "Hello" would otherwise make "Hellolo".
  if (part.snapshot == snapshot) {
    if (!snapshot) {
      part.text += text;
    } else if (text.starts_with(part.text)) {
      // A snapshot counts only when it extends the held text, so that `emitted` still marks the
      // end of what was sent: "Hel" grows to "Hello", while "Help" after "Hello" changes nothing.
      part.text = std::move(text);
    }
  }
  return take_released_text(state, *message_id);
}

// The reply text of the turn that this event releases, when any.
std::optional<std::string> turn_text_of(ChatStreamContext& context, const ChatEventView& view) {
  if (!view.properties) return std::nullopt;
  if (!names_only_session(view, context.request.agent_session_id)) return std::nullopt;
  TurnTextState& state = context.turn_text;
  if (view.type == "message.part.delta") {
    if (first_string_member(view.properties, {"field"}) != "text") return std::nullopt;
    ++state.delta_events;
    auto delta = first_string_member(view.properties, {"delta"});
    if (!delta) return std::nullopt;
    return record_part_text(context, view, std::move(*delta), false);
  }
  if (view.type == "message.part.updated") {
    if (!view.part || first_string_member(view.part, {"type"}) != "text") return std::nullopt;
    ++state.snapshot_events;
    // A part's own text is recorded as a snapshot and the delta beside it is not looked at; the
    // delta counts only when that text is absent.
    if (auto text = first_string_member(view.part, {"text"})) return record_part_text(context, view, std::move(*text), true);
    auto delta = first_string_member(view.properties, {"delta"});
    if (!delta) return std::nullopt;
    return record_part_text(context, view, std::move(*delta), false);
  }
  if (view.type == "message.updated") {
    if (!view.info) return std::nullopt;
    auto id = first_string_member(view.info, {"id", "messageID", "messageId"});
    auto role = first_string_member(view.info, {"role"});
    if (!id || !role) return std::nullopt;
    // With a turn id known, the reply must name that user message as its parent, which keeps out
    // replies to other turns; without one, an assistant message of the session is enough.
    const bool reply_of_turn =
        *role == "assistant" && (!state.turn_id || first_string_member(view.info, {"parentID", "parentId"}) == state.turn_id);
    state.messages[*id] = reply_of_turn;
    // Text that arrived before its message's role was known is released here.
    return take_released_text(state, *id);
  }
  return std::nullopt;
}

// Takes the complete to-do progress markers out of the buffer. The buffer holds the whole
// reply, so it is searched only from where a marker may begin: an unclosed marker's opening,
// else the tail that could hold the start of one.
std::vector<TodoProgressUpdate> take_todo_markers(ChatStreamContext& context) {
  std::string& buffer = context.text_buffer;
  std::vector<TodoProgressUpdate> updates;
  std::size_t unclosed = buffer.find(kTodoProgressOpening, context.todo_scan_from);
  if (unclosed != std::string::npos) {
    // Extraction replaces the whole buffer, so earlier offsets no longer hold and the next search
    // starts from the front.
    TodoProgressExtraction found = extract_todo_progress(buffer);
    updates = std::move(found.updates);
    buffer = std::move(found.text);
    unclosed = buffer.find(kTodoProgressOpening);
  }
  // An opening cut off at the buffer's end has at most all its bytes but one there. Were it 10
  // bytes long, a buffer of 25 would next be searched from 16, and one of 9 or fewer from 0.
  const std::size_t tail = kTodoProgressOpening.size() - 1;
  context.todo_scan_from = unclosed != std::string::npos ? unclosed : (buffer.size() > tail ? buffer.size() - tail : 0);
  return updates;
}

void emit_text(ChatStreamContext& context, const std::string& text) {
  context.text_buffer += text;
  std::vector<TodoProgressUpdate> updates = take_todo_markers(context);
  if (!updates.empty()) context.todo_marker = true;
  const ChatStreamRequest& request = context.request;
  // Without a run each event carries the whole trimmed text so far, and none is sent while that is
  // empty, as after a lone marker was taken out. With a run only the newly released piece goes
  // out.
  if (!request.run) {
    const std::string_view trimmed = core::trim(context.text_buffer);
    if (!trimmed.empty()) {
      core::Json payload = core::Json::object();
      payload["sessionId"] = request.app_session_id;
      payload["event"] = core::Json{{"Thinking", core::Json{{"message", std::string(trimmed)}}}};
      emit_front_end_event(request.emitter, "opencode:event", payload);
    }
  } else {
    ++context.emitted_tokens;
    host::ChatEventPayload token{"token", request.run->run_id, request.run->session_id, {}, text, {}, {}, {}};
    emit_front_end_event(request.emitter, "chat:event", host::chat_event_payload_json(token));
  }
  if (request.todo_progress) {
    for (TodoProgressUpdate& update : updates) request.todo_progress(std::move(update));
  }
}

// Closes the turn on an idle status once busy came earlier in the same turn and a reply is on
// record. The caller must make sure that `tracking` is set, as it is dereferenced here.
void track_turn_close(ChatStreamContext& context, const ChatEventView& view) {
  if (!event_matches_session(&view.root, view.payload, view.properties, view.type, context.request.agent_session_id)) {
    return;
  }
  std::optional<std::string> status;
  if (view.type == "session.idle") {
    status = "idle";
  } else if (view.type == "session.status") {
    const json* value = json_member(view.properties, "status");
    status = first_string_member(value, {"type"});
    if (!status && value && value->is_string()) status = value->get<std::string>();
  }
  if (!status || status->size() != 4) return;
  if (*status == "busy") {
    context.busy_seen = true;
    return;
  }
  // An idle before any busy may still describe the session before this turn began, so it does not
  // count.
  if (*status != "idle" || !context.busy_seen) return;
  const auto& messages = context.turn_text.messages;
  const bool replied = std::ranges::any_of(messages, [](const auto& entry) { return entry.second; });
  // Only an open turn may become closed; one marked as ended keeps that state.
  if (replied && context.tracking->turn_state->get() == kTurnOpen) context.tracking->turn_state->set(kTurnClosed);
}

// Gathers what happened within a step for the log line at its end. The flags are cleared at the
// start and again at the finish, so nothing carries over into the next step.
void track_step(ChatStreamContext& context, const ChatEventView& view) {
  auto type = first_string_member(&view.root, {"type"});
  if (!type) type = first_string_member(json_member(&view.root, "payload"), {"type"});
  if (type != "message.part.updated") return;
  const json* properties = json_member(json_member(&view.root, "payload"), "properties");
  if (!properties) properties = json_member(&view.root, "properties");
  const json* part = json_member(properties, "part");
  if (!part) return;
  auto session = first_string_member(properties, {"session_id", "sessionId", "sessionID"});
  if (!session) session = first_string_member(part, {"session_id", "sessionId", "sessionID"});
  if (session != context.request.agent_session_id) return;
  auto kind = first_string_member(part, {"type"});
  if (kind == "step-start") {
    context.tool_call = false;
    context.todo_marker = false;
  } else if (kind == "tool") {
    context.tool_call = true;
  } else if (kind == "text") {
    // A text part gets here only when its event released nothing; for released text emit_text sets
    // the flag.
    if (!extract_todo_progress(first_string_member(part, {"text"}).value_or("")).updates.empty()) context.todo_marker = true;
  } else if (kind == "step-finish") {
    const std::string reason = first_string_member(part, {"reason", "finishReason", "finish_reason"}).value_or("unknown");
    core::log::info(kChatStreamTarget, fmt::format("[tes2-10] step finished session={} reason={} tool_call={} todo_marker={}",
                                                   context.request.app_session_id, reason, context.tool_call,
                                                   context.todo_marker));
    context.tool_call = false;
    context.todo_marker = false;
  }
}

// Finds both folder names anywhere in the path, whichever slashes it uses:
// "C:\app\sessions\12\data\a.txt" matches, the relative "sessions/12/data/a.txt" does not.
bool is_meeting_data(const std::string& path) {
  std::string forward = path;
  std::ranges::replace(forward, '\\', '/');
  return forward.find("/sessions/") != std::string::npos && forward.find("/data/") != std::string::npos;
}

void emit_agent_event(ChatStreamContext& context, const std::optional<std::string>& name, std::string_view data) {
  auto event = convert_agent_event(context.request.agent_session_id, name.value_or(""), data);
  if (!event) return;
  if (context.request.run && std::holds_alternative<agent_events::Thinking>(*event)) return;
  if (auto* file = std::get_if<agent_events::FileModified>(&*event); file && is_meeting_data(file->path)) return;
  auto value = agent_event_json(*event);
  if (!value) return;
  core::Json payload = core::Json::object();
  payload["sessionId"] = context.request.app_session_id;
  payload["event"] = std::move(*value);
  emit_front_end_event(context.request.emitter, "opencode:event", payload);
}

}  // namespace

std::size_t assistant_message_count(const TurnTextState& state) {
  return static_cast<std::size_t>(std::ranges::count_if(state.messages, [](const auto& entry) { return entry.second; }));
}

void handle_chat_stream_event(ChatStreamContext& context, const std::optional<std::string>& name,
                              std::string_view data) {
  ++context.parsed_events;
  if (context.tracking) {
    std::optional<std::string> turn = context.tracking->turn_id->get();
    // A changed turn id starts afresh, so that the former turn's busy status and parts do not
    // count for the new one.
    if (turn != context.cached_turn) {
      context.cached_turn = turn;
      context.busy_seen = false;
      context.turn_text = TurnTextState{};
      context.turn_text.turn_id = std::move(turn);
    }
  }
  ChatEventView view;
  const bool parsed = read_view(data, name, view);

  std::optional<std::string> text;
  // Without tracking and run the delta is read straight from the data, with no record of parts or
  // roles. With tracking, no reply text is gathered until a turn id is published.
  if (!context.tracking && !context.request.run) {
    text = message_part_delta_text(context.request.agent_session_id, data);
  } else if (!context.tracking || context.cached_turn) {
    if (parsed) text = turn_text_of(context, view);
  }
  if (text) {
    emit_text(context, *text);
    return;
  }
  if (!parsed) {
    emit_agent_event(context, name, data);
    return;
  }
  if (context.tracking && context.cached_turn) track_turn_close(context, view);
  track_step(context, view);
  emit_agent_event(context, name, data);
}

}  // namespace quorvil::agent
