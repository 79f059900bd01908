// A window list for tests: the windows and the access answers the test set.
#pragma once

#include <deque>
#include <mutex>

#include "platform/windows/window_list.h"

namespace quorvil::platform::fake {

class FakeWindowList : public WindowList {
 public:
  // Access is answered from `answers` in turn, then with the last one.
  void set_access(std::deque<bool> answers) {
    std::lock_guard lock(m_mutex);
    m_access = std::move(answers);
  }
  void set_windows(std::optional<std::vector<ClientWindow>> windows) {
    std::lock_guard lock(m_mutex);
    m_windows = std::move(windows);
  }
  bool access() override {
    std::lock_guard lock(m_mutex);
    bool answer = m_access.front();
    if (m_access.size() > 1) m_access.pop_front();
    return answer;
  }
  std::optional<std::vector<ClientWindow>> client_windows(const std::unordered_set<std::int32_t>& pids) override {
    std::lock_guard lock(m_mutex);
    if (!m_windows) return std::nullopt;
    std::vector<ClientWindow> found;
    for (const auto& window : *m_windows) {
      if (pids.contains(window.pid)) found.push_back(window);
    }
    return found;
  }
  std::optional<std::unordered_set<std::int32_t>> window_owners() override {
    std::lock_guard lock(m_mutex);
    if (!m_windows) return std::nullopt;
    std::unordered_set<std::int32_t> owners;
    for (const auto& window : *m_windows) owners.insert(window.pid);
    return owners;
  }

 private:
  std::mutex m_mutex;
  std::deque<bool> m_access{true};
  std::optional<std::vector<ClientWindow>> m_windows = std::vector<ClientWindow>{};
};

}  // namespace quorvil::platform::fake
