/*
 * Matches chat events to the turns being watched and accumulates what each turn received. Events
 * enter through observe_chat_event and reach the process-wide registry, which passes them to offer
 * under its mutex, for entry 0 alone or for all observers. An observer takes an event only when
 * both its run id and its session id agree, and earlier events are not replayed, so it has to be
 * in place before the run's events arrive. Activating keeps the observers already there, while
 * reset drops them.
 */
#include "sealed_case/chat_observers.h"

#include "core/text.h"

namespace quorvil::sealed_case {
namespace {

std::string expected_final(int kind) {
  switch (kind) {
    case 0: return ui_ready_markers();
    case 2: return "QUORVILUIRECOVERED42";
    case 3: return "QUORVILUIORIGINAL42";
    default: return "";
  }
}

void offer(ChatObserver& observer, const host::ChatEventPayload& payload) {
  if (payload.run_id != observer.run_id || payload.session_id != observer.session_id) return;
  if (payload.type == "token" && payload.token && !payload.token->empty()) {
    ++observer.tokens;
    // A token that would pass the limit is dropped whole and counted as an anomaly: with 65530
    // bytes held, 6 more fit and 7 do not. A shorter token after it can still be appended, so the
    // text may have a gap.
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
      observer.final_matched =
          payload.full_content && core::trim(*payload.full_content) == expected_final(observer.kind);
    }
  }
  // Tested apart from the event type, so an "error" event that carries "cancelled" counts as a
  // cancellation and not as an anomaly.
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

std::string ui_ready_markers() {
  std::string markers;
  for (int i = 1; i <= 100; ++i) {
    if (i > 1) markers += ' ';
    const std::string number = std::to_string(i);
    // Pads the number to three digits: 7 becomes 007, 42 becomes 042 and 100 gets no zeros.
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

void ChatObserverRegistry::put(int key, ChatObserver observer) {
  std::lock_guard lock(m_mutex);
  m_observers[key] = std::move(observer);
}

std::optional<ChatObserver> ChatObserverRegistry::get(int key) const {
  std::lock_guard lock(m_mutex);
  auto it = m_observers.find(key);
  if (it == m_observers.end()) return std::nullopt;
  return it->second;
}

void ChatObserverRegistry::observe(const host::ChatEventPayload& payload) {
  std::lock_guard lock(m_mutex);
  if (!m_active) return;
  if (m_dispatch_all) {
    for (auto& [key, observer] : m_observers) offer(observer, payload);
    return;
  }
  auto entry = m_observers.find(0);
  if (entry == m_observers.end()) return;
  ChatObserver& observer = entry->second;
  // Whatever kind was put at entry 0, this mode judges its final against the ready markers; the
  // import's acknowledgement is a separate match below.
  observer.kind = 0;
  offer(observer, payload);
  if (payload.type == "final" && payload.run_id == observer.run_id && payload.session_id == observer.session_id) {
    observer.import_acknowledged = payload.full_content && core::trim(*payload.full_content) == "QUORVILIMPORTACK42";
  }
}

void observe_chat_event(const host::ChatEventPayload& payload) { ChatObserverRegistry::process().observe(payload); }

}  // namespace quorvil::sealed_case
