/*
 * Raises the soft limit on open descriptors to the hard one and remembers the earlier values, so
 * that they can be put back later.
 */
#include "core/descriptor_limit.h"

#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>

namespace quorvil::core {
namespace {

// Written once before any thread runs; read in children, where no lock may be taken.
rlimit g_started{};
// Set only after `g_started` is filled in, so whoever reads true finds the saved limits complete.
std::atomic<bool> g_raised{false};

}  // namespace

Status raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return fail(fmt::format("cannot read the descriptor limit: {}", std::strerror(errno)));
  }
  // A second call must not overwrite the saved limits with raised ones.
  if (limit.rlim_cur == limit.rlim_max || g_raised) return ok();
  const rlimit started = limit;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return fail(fmt::format("cannot raise the descriptor limit: {}", std::strerror(errno)));
  }
  g_started = started;
  g_raised = true;
  return ok();
}

bool descriptor_limit_raised() { return g_raised; }

// Gives 0 or the error number, building no message, which would allocate.
int restore_started_descriptor_limit() noexcept {
  if (!g_raised) return 0;
  return ::setrlimit(RLIMIT_NOFILE, &g_started) == 0 ? 0 : errno;
}

}  // namespace quorvil::core
