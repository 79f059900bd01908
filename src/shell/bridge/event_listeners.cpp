/*
 * Keeps, under one mutex that each method takes, a map from web view to its handler ids and their
 * event names. Queries scan those names, so several handlers for one event count as one listener.
 */
#include "shell/bridge/event_listeners.h"

namespace quorvil::shell {

void EventListeners::add(std::string_view webview, std::string_view event, std::uint32_t id) {
  std::lock_guard lock(m_mutex);
  auto it = m_handlers.find(webview);
  // The map's std::less<> lets find take a string_view; a key string is built just for a new web
  // view.
  if (it == m_handlers.end()) it = m_handlers.emplace(std::string(webview), std::map<std::uint32_t, std::string>{}).first;
  // Adding an id again replaces its event.
  it->second[id] = std::string(event);
}

void EventListeners::remove(std::string_view webview, std::uint32_t id) {
  std::lock_guard lock(m_mutex);
  if (auto it = m_handlers.find(webview); it != m_handlers.end()) it->second.erase(id);
}

void EventListeners::clear(std::string_view webview) {
  std::lock_guard lock(m_mutex);
  if (auto it = m_handlers.find(webview); it != m_handlers.end()) m_handlers.erase(it);
}

std::vector<std::string> EventListeners::listening(std::string_view event) const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> webviews;
  for (const auto& [webview, handlers] : m_handlers) {
    for (const auto& [id, name] : handlers) {
      if (name == event) {
        webviews.push_back(webview);
        // One match is enough: a web view appears once in the result.
        break;
      }
    }
  }
  return webviews;
}

bool EventListeners::listens(std::string_view webview, std::string_view event) const {
  std::lock_guard lock(m_mutex);
  auto it = m_handlers.find(webview);
  if (it == m_handlers.end()) return false;
  for (const auto& [id, name] : it->second) {
    if (name == event) return true;
  }
  return false;
}

}  // namespace quorvil::shell
