// The one budget of work units an engine computation may spend: every counted step first asks
// for a unit, and once none is left the computation ends with resolver_resource_limit.
#pragma once

#include <cstdint>

namespace quorvil::attribution {

inline constexpr std::uint64_t kMaximumWork = 32'000'000;

class WorkBudget {
 public:
  explicit WorkBudget(std::uint64_t units = kMaximumWork) : m_left(units) {}

  // False, spending nothing, when the budget is exhausted.
  bool spend() {
    if (m_left == 0) return false;
    --m_left;
    return true;
  }
  std::uint64_t left() const { return m_left; }

 private:
  std::uint64_t m_left;
};

}  // namespace quorvil::attribution
