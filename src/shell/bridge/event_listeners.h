// Which web view listens to which event, as pages register through "plugin:event|listen".
// Events are only evaluated in the web views that listen to them.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvil::shell {

class EventListeners {
 public:
  void add(std::string_view webview, std::string_view event, std::uint32_t id);
  void remove(std::string_view webview, std::uint32_t id);
  // A page that loads again starts without listeners.
  void clear(std::string_view webview);
  // The web views listening to `event`.
  std::vector<std::string> listening(std::string_view event) const;
  bool listens(std::string_view webview, std::string_view event) const;

 private:
  mutable std::mutex m_mutex;
  // web view -> handler id -> event
  std::map<std::string, std::map<std::uint32_t, std::string>, std::less<>> m_handlers;
};

}  // namespace quorvil::shell
