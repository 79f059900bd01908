/*
 * Keeps one process-wide flag in an atomic, so threads can read it without a lock.
 */
#include "sealed_case/self_check_mode.h"

#include <atomic>

namespace quorvil::sealed_case {
namespace {
std::atomic<bool> g_self_check_mode{false};
}

bool self_check_mode_active() { return g_self_check_mode.load(); }
void enable_self_check_mode() { g_self_check_mode.store(true); }

}  // namespace quorvil::sealed_case
