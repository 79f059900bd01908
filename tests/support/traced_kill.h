// A write run in a traced child of the test and killed with SIGKILL as it enters one of its
// file-system steps, for the tests that prove what such a kill leaves behind.
#pragma once

#include <functional>

namespace quorvil::testing {

// Runs `write` in a traced child and kills it as it enters its step number `kill_at` (counted
// from its first one after it stopped itself; the allocator's and the signal masks' calls are
// not steps), after `while_held` ran with the child alive and held at that step. Answers how many
// steps it entered when it ended by itself with `write` true, -1 when it was killed, -2 on any
// other end.
int run_killed_at(const std::function<bool()>& write, int kill_at, const std::function<void()>& while_held = {});

}  // namespace quorvil::testing
