// The core of the whole-monitor case's one record of the process: whether its sealed case is
// open and the epoch counter every lease it hands out carries. The record is filled once, by
// the whole-monitor run; until then every operation on it does nothing. Closing the case makes
// every lease taken before it fail its epoch test from then on.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace quorvil::host {

struct WholeMonitorCase {
  std::mutex mutex;
  // Read and written only under `mutex`.
  bool sealed_case_open = false;
  // Shared with the leases and the waiting tasks, which read it without the mutex.
  std::shared_ptr<std::atomic<std::uint64_t>> epoch = std::make_shared<std::atomic<std::uint64_t>>(1);
};

// The record; null until it is installed.
WholeMonitorCase* whole_monitor_case();
// Fills the once-cell; false when it is filled already.
bool install_whole_monitor_case();

// A capture case runs and it is "whole-monitor" or "whole-monitor-system".
bool whole_monitor_check_active();

// Clears the sealed flag and moves the epoch on, when the record is installed.
void close_whole_monitor_case();

}  // namespace quorvil::host
