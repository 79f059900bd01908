// Reading a descriptor (a child's pipe) under a deadline: poll, then read what is there, until
// the caller's buffer is full, the stream ends, a call fails or the time is up.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>

namespace quorvil::core {

enum class ReadEnd { Filled, Ended, Failed, TimedOut };

struct DeadlineRead {
  ReadEnd end = ReadEnd::Filled;
  std::size_t size = 0;  // the bytes of `into` read before the end
};

// Fills `into` from `fd`: Filled once every byte is read, Ended when the stream ends first,
// Failed when poll or read fails (interruptions and EAGAIN are retried), TimedOut when the
// deadline passes first.
DeadlineRead read_before_deadline(int fd, std::span<std::byte> into, std::chrono::steady_clock::time_point deadline);

}  // namespace quorvil::core
