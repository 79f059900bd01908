// A power assertion that only counts what it was asked, for tests and for desktops without
// any inhibitor.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/power/power_assertion.h"

namespace quorvil::platform::power {

class FakePowerAssertion : public PowerAssertion {
 public:
  core::Status set(bool on) override {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(on);
    m_held = on;
    return core::ok();
  }
  bool held() const override {
    std::lock_guard lock(m_mutex);
    return m_held;
  }
  std::vector<bool> calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<bool> m_calls;
  bool m_held = false;
};

}  // namespace quorvil::platform::power
