// A kill loop whose rounds run as a few chains side by side. Each chain is a process of this
// test program running the loop's disabled chain test over its share of the rounds, with its
// own folders, peers and children; within a chain every round starts from what the kill
// before it left, as in the loop run whole. The chain test started by hand, without a share,
// runs every round.
#pragma once

#include <string_view>

namespace quorvil::testing {

// Rounds `first` to `first + count - 1` of the whole loop, numbered from 0.
struct KillRounds {
  int first = 0;
  int count = 0;
};

// The rounds this process runs: the share the fan-out gave it, else all
// kill_count(variable, fallback) of them.
KillRounds kill_chain_rounds(const char* variable, int fallback);

// Runs `chain_test` ("Suite.DISABLED_Name") in `chains` processes at once over the
// kill_count(variable, fallback) rounds, in order, and expects each to pass. The lines each
// chain printed besides the test framework's own (its loop's summary) are printed after it.
void run_kill_chains(std::string_view chain_test, const char* variable, int fallback, int chains = 4);

}  // namespace quorvil::testing
