// The one rule by which a check's second run accepts the checkpoint its first run left: written
// by another (real) process for the account now signed in, in the format's first version where
// the record carries one, with a report that passed. Each reader keeps its own failure code.
#pragma once

#include <unistd.h>

#include <cstdint>

namespace quorvil::selfcheck {

template <typename Checkpoint>
bool is_fresh_checkpoint(const Checkpoint& checkpoint, std::int64_t account, bool report_accepted) {
  if constexpr (requires { checkpoint.version; }) {
    if (checkpoint.version != 1) return false;
  }
  return report_accepted && checkpoint.account == account && checkpoint.pid != 0 &&
         checkpoint.pid != static_cast<std::uint32_t>(::getpid());
}

}  // namespace quorvil::selfcheck
