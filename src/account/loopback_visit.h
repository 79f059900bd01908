// One browser visit to a loopback listener: the request line of an accepted connection, and
// the one answer it gets before the connection is closed.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace quorvil::account {

struct LoopbackVisit {
  LoopbackVisit(int connection, std::string verb, std::string path_and_query)
      : fd(connection), method(std::move(verb)), target(std::move(path_and_query)) {}
  LoopbackVisit(LoopbackVisit&& other) noexcept
      : fd(std::exchange(other.fd, -1)), method(std::move(other.method)), target(std::move(other.target)) {}
  LoopbackVisit& operator=(LoopbackVisit&&) = delete;
  ~LoopbackVisit();

  // Sends the answer (a failure to send is ignored) and closes the connection.
  void answer(int status, std::string_view body, const std::vector<std::pair<std::string, std::string>>& headers);

  int fd;
  std::string method;
  std::string target;
};

// The next complete request within `wait`: none when no connection came or the one that came
// sent no readable request head (it is closed); an error when accepting failed.
core::Result<std::optional<LoopbackVisit>> next_visit(int listener_fd, std::chrono::milliseconds wait);

}  // namespace quorvil::account
