// What /proc says of running processes, read once per process and kept while it runs: the
// meeting observer asks the same few processes for their executable and parent four times a
// second. A kept process holds a pidfd, which tells of its end; one look at all of them
// (`forget_ended`) drops the processes that ended, with the parent their children had, since a
// parent's end gives its children another one. A process that replaces its program keeps the
// name first read until it ends. Where no pidfd can be had (an older kernel, no descriptors
// left, a process already gone), each question reads /proc.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "core/file_io.h"

namespace quorvil::platform {

class ProcessFacts {
 public:
  // At most this many processes are kept; beyond them each question reads /proc.
  static constexpr std::size_t kMaxKept = 64;

  // As platform::executable_name and platform::parent_pid.
  std::string executable_name(int pid);
  std::optional<int> parent_pid(int pid);

  // Drops the processes that ended since the last call and those nobody asked about since.
  void forget_ended();

 private:
  struct Kept {
    core::UniqueFd pidfd;
    std::optional<std::string> executable;
    std::optional<std::optional<int>> parent;
    bool asked = true;
  };
  // The kept process `pid`, made when it can be; none when it cannot.
  Kept* kept(int pid);

  std::unordered_map<int, Kept> m_kept;
};

}  // namespace quorvil::platform
