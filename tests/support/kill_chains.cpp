/*
 * Splits a kill loop into contiguous shares and runs each in a child process of this test program.
 * The parent passes a share through an environment variable, and kill_chain_rounds reads it back
 * in the child. Results are reported only once all children have ended, so their output does not
 * mix.
 */
#include "support/kill_chains.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/process.h"
#include "support/child_output.h"

namespace quorvil::testing {
namespace {

constexpr const char* kShareVariable = "QUORVIL_KILL_CHAIN_ROUNDS";
// Far beyond a real round: no round waits longer than four minutes for its moment.
constexpr std::chrono::minutes kRoundLimit{5};

// A chain's own line that starts with "[" is dropped as well.
bool framework_line(std::string_view line) {
  return line.empty() || line.starts_with("[") || line.starts_with("Running main() from ") ||
         line.starts_with("Note: Google Test filter");
}

}  // namespace

// A share of "5 2" means rounds 5 and 6.
KillRounds kill_chain_rounds(const char* variable, int fallback) {
  const char* share = std::getenv(kShareVariable);
  if (share == nullptr) return {0, kill_count(variable, fallback)};
  KillRounds rounds;
  if (std::sscanf(share, "%d %d", &rounds.first, &rounds.count) != 2 || rounds.first < 0 || rounds.count < 1) {
    throw std::runtime_error(fmt::format("{} is not \"<first> <count>\": \"{}\"", kShareVariable, share));
  }
  return rounds;
}

void run_kill_chains(std::string_view chain_test, const char* variable, int fallback, int chains) {
  const int kills = kill_count(variable, fallback);
  std::vector<KillRounds> shares;
  for (int chain = 0; chain < chains; ++chain) {
    // Ten kills over four chains start at 0, 2, 5 and 7, giving 2, 3, 2 and 3 rounds. With fewer
    // kills than chains, the empty shares are skipped.
    const int first = chain * kills / chains;
    const int end = (chain + 1) * kills / chains;
    if (end > first) shares.push_back({first, end - first});
  }
  // Sized up front, so each thread writes its own element without a lock.
  std::vector<std::optional<core::Result<core::ProcessOutput>>> runs(shares.size());
  {
    // The closing brace joins the threads, which fills runs before it is read.
    std::vector<std::jthread> running;
    for (std::size_t i = 0; i < shares.size(); ++i) {
      running.emplace_back([&, i] {
        const KillRounds share = shares[i];
        runs[i] = core::run_process(
            disabled_test_child(chain_test, {{kShareVariable, fmt::format("{} {}", share.first, share.count)}}),
            kRoundLimit * share.count);
      });
    }
  }
  for (std::size_t i = 0; i < shares.size(); ++i) {
    SCOPED_TRACE(fmt::format("the chain of rounds {} to {}", shares[i].first, shares[i].first + shares[i].count - 1));
    const auto& run = *runs[i];
    if (!run) {
      ADD_FAILURE() << run.error().message;
      continue;
    }
    // Exit status alone is not enough: a filter that matches no test also succeeds.
    EXPECT_TRUE(run->status.success() && run->out.find("[  PASSED  ] 1 test") != std::string::npos)
        << run->out << run->err;
    std::istringstream lines(run->out);
    for (std::string line; std::getline(lines, line);) {
      if (!framework_line(line)) std::printf("%s\n", line.c_str());
    }
  }
}

}  // namespace quorvil::testing
