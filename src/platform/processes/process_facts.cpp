#include "platform/processes/process_facts.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <iterator>
#include <vector>

#include "platform/processes/executable_name.h"

namespace quorvil::platform {

ProcessFacts::Kept* ProcessFacts::kept(int pid) {
  if (auto found = m_kept.find(pid); found != m_kept.end()) {
    found->second.asked = true;
    return &found->second;
  }
  if (pid < 1 || m_kept.size() >= kMaxKept) return nullptr;
  // The descriptor is made close-on-exec.
  core::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (pidfd.get() < 0) return nullptr;
  return &m_kept.emplace(pid, Kept{std::move(pidfd)}).first->second;
}

std::string ProcessFacts::executable_name(int pid) {
  auto* process = kept(pid);
  if (process == nullptr) return platform::executable_name(pid);
  if (!process->executable) process->executable = platform::executable_name(pid);
  return *process->executable;
}

std::optional<int> ProcessFacts::parent_pid(int pid) {
  auto* process = kept(pid);
  if (process == nullptr) return platform::parent_pid(pid);
  if (process->parent) return *process->parent;
  const auto parent = platform::parent_pid(pid);
  // Kept only while the parent is watched too: its end is what changes the answer.
  if (!parent || kept(*parent) != nullptr) process->parent = parent;
  return parent;
}

void ProcessFacts::forget_ended() {
  std::vector<pollfd> watches;
  watches.reserve(m_kept.size());
  for (const auto& [pid, process] : m_kept) watches.push_back({process.pidfd.get(), POLLIN, 0});
  if (!watches.empty() && ::poll(watches.data(), watches.size(), 0) < 0) {
    m_kept.clear();
    return;
  }
  std::size_t i = 0;
  for (auto it = m_kept.begin(); it != m_kept.end(); ++i) {
    const bool ended = watches[i].revents != 0;
    it = ended || !it->second.asked ? m_kept.erase(it) : std::next(it);
  }
  for (auto& [pid, process] : m_kept) {
    process.asked = false;
    if (process.parent && *process.parent && !m_kept.contains(**process.parent)) process.parent.reset();
  }
}

}  // namespace quorvil::platform
