/*
 * Feeds chat events into observers kept under integer keys, and converts payloads to and from
 * JSON. An event enters through observe_chat_event, reaches the process-wide registry and, once
 * activate has been called, is passed by observe to offer while the registry's mutex is held. An
 * observer has to be put before its run's events arrive, since earlier events are not replayed.
 */
#include "host/chat_observers.h"

#include <nlohmann/json.hpp>

#include "core/text.h"

namespace quorvil::host {
namespace {

bool read_optional(const core::Json& value, const char* key, std::optional<std::string>& out) {
  auto it = value.find(key);
  if (it == value.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

std::optional<std::string> required_string(const core::Json& value, const char* key) {
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Kind 1 has no case, so it expects an empty text; kind 4 never gets here because offer accepts
// its final event outright.
std::string expected_final(int kind) {
  switch (kind) {
    case 0: return ui_ready_markers();
    case 2: return "QUORVILUIRECOVERED42";
    case 3: return "QUORVILUIORIGINAL42";
    default: return "";
  }
}

// Changes the observer without locking, so the caller must hold the registry's mutex. Both ids
// have to match, otherwise the event leaves no trace.
void offer(ChatObserver& observer, const ChatEventPayload& payload) {
  if (payload.run_id != observer.run_id || payload.session_id != observer.session_id) return;
  if (payload.type == "token" && payload.token && !payload.token->empty()) {
    ++observer.tokens;
    // A token that does not fit is dropped whole, yet still counted: with 65530 bytes stored, a
    // 10-byte token adds an anomaly, and a later 6-byte token is still appended.
    if (observer.text.size() + payload.token->size() <= kChatObserverTextLimit) {
      observer.text += *payload.token;
    } else {
      ++observer.anomalies;
    }
  } else if (payload.type == "final") {
    ++observer.finals;
    if (observer.kind == 4) {
      observer.final_matched = true;
    } else {
      // Each final event overwrites the verdict of the one before; a missing full_content counts
      // as no match.
      observer.final_matched =
          payload.full_content && core::trim(*payload.full_content) == expected_final(observer.kind);
    }
  }
  // Tested whatever the event's type, and ahead of the "error" branch, so a cancelled run is not
  // also counted as an anomaly. An empty error compares unequal.
  if (payload.error == "cancelled") {
    observer.cancelled = true;
    ++observer.cancelled_events;
    if (observer.cancellations) ++*observer.cancellations;
  } else if (payload.type == "error") {
    ++observer.anomalies;
  }
  if (payload.type == "final" || payload.type == "error") observer.in_flight = false;
}

}  // namespace

core::Json chat_event_payload_json(const ChatEventPayload& payload) {
  core::Json value = core::Json::object();
  value["type"] = payload.type;
  value["runId"] = payload.run_id;
  value["sessionId"] = payload.session_id;
  if (payload.state) value["state"] = *payload.state;
  if (payload.token) value["token"] = *payload.token;
  if (payload.full_content) value["fullContent"] = *payload.full_content;
  if (payload.error) value["error"] = *payload.error;
  if (payload.advice) value["advice"] = *payload.advice;
  return value;
}

std::optional<ChatEventPayload> read_chat_event_payload(const core::Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto type = required_string(value, "type");
  auto run_id = required_string(value, "runId");
  auto session_id = required_string(value, "sessionId");
  if (!type || !run_id || !session_id) return std::nullopt;
  ChatEventPayload payload{*type, *run_id, *session_id, {}, {}, {}, {}, {}};
  if (!read_optional(value, "state", payload.state) || !read_optional(value, "token", payload.token) ||
      !read_optional(value, "fullContent", payload.full_content) || !read_optional(value, "error", payload.error) ||
      !read_optional(value, "advice", payload.advice)) {
    return std::nullopt;
  }
  return payload;
}

std::string ui_ready_markers() {
  std::string markers;
  for (int i = 1; i <= 100; ++i) {
    if (i > 1) markers += ' ';
    const std::string number = std::to_string(i);
    // Pads to three digits, giving QUORVILUIREADY001, QUORVILUIREADY010 and QUORVILUIREADY100. The
    // size test keeps the unsigned subtraction from wrapping for longer numbers.
    markers += "QUORVILUIREADY" + std::string(number.size() < 3 ? 3 - number.size() : 0, '0') + number;
  }
  return markers;
}

ChatObserverRegistry& ChatObserverRegistry::process() {
  static ChatObserverRegistry registry;
  return registry;
}

void ChatObserverRegistry::activate(Dispatch dispatch) {
  std::lock_guard lock(m_mutex);
  m_active = true;
  m_dispatch_all = dispatch == Dispatch::AllObservers;
}

void ChatObserverRegistry::reset() {
  std::lock_guard lock(m_mutex);
  m_active = false;
  m_dispatch_all = false;
  m_observers.clear();
  m_check = ChatCheckState{};
}

// Replaces an observer already under this key, along with its counts; this works while the
// registry is inactive too.
void ChatObserverRegistry::put(int key, ChatObserver observer) {
  std::lock_guard lock(m_mutex);
  m_observers[key] = std::move(observer);
}

// Returns a copy, so later events do not change it, except for the `cancellations` counter, which
// the copy shares.
std::optional<ChatObserver> ChatObserverRegistry::get(int key) const {
  std::lock_guard lock(m_mutex);
  auto it = m_observers.find(key);
  if (it == m_observers.end()) return std::nullopt;
  return it->second;
}

void ChatObserverRegistry::observe(const ChatEventPayload& payload) {
  std::lock_guard lock(m_mutex);
  if (!m_active) return;
  if (m_dispatch_all) {
    for (auto& [key, observer] : m_observers) offer(observer, payload);
    return;
  }
  auto entry = m_observers.find(0);
  if (entry == m_observers.end()) return;
  ChatObserver& observer = entry->second;
  // Forced on every event, so in this mode the final text is compared with the ready markers
  // whatever kind was put.
  observer.kind = 0;
  offer(observer, payload);
  if (payload.type == "final" && payload.run_id == observer.run_id && payload.session_id == observer.session_id) {
    // Separate from final_matched: a final "QUORVILIMPORTACK42" sets this to true and leaves
    // final_matched false. A later final with other text clears it again.
    observer.import_acknowledged = payload.full_content && core::trim(*payload.full_content) == "QUORVILIMPORTACK42";
  }
}

void observe_chat_event(const ChatEventPayload& payload) { ChatObserverRegistry::process().observe(payload); }

}  // namespace quorvil::host
