/*
 * Alternates poll and read on one descriptor, checking the time left before each poll, and returns
 * the reason it stopped with the bytes gathered so far.
 */
#include "core/deadline_read.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quorvil::core {

DeadlineRead read_before_deadline(int fd, std::span<std::byte> into, std::chrono::steady_clock::time_point deadline) {
  DeadlineRead read;
  while (read.size < into.size()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Whole milliseconds are counted, so less than one left is already a timeout.
    if (left.count() <= 0) return {ReadEnd::TimedOut, read.size};
    pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
    // A poll waits at most a minute at a time; the deadline is looked at again after each.
    const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return {ReadEnd::Failed, read.size};
    if (ready == 0) continue;
    const ssize_t got = ::read(fd, into.data() + read.size, into.size() - read.size);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) return {ReadEnd::Failed, read.size};
    // A closed writer also wakes poll; read hands out what is still buffered before it gives 0.
    if (got == 0) return {ReadEnd::Ended, read.size};
    read.size += static_cast<std::size_t>(got);
  }
  // `end` still has its default, Filled; an empty buffer gets here without a poll.
  return read;
}

}  // namespace quorvil::core
