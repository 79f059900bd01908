// The chains a kill loop's rounds are split into: together they run every round once, and a
// chain that fails fails the loop.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/kill_chains.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChainKills = "QUORVIL_KILL_CHAINS_TEST_KILLS";

// Writes the rounds it was given into <QUORVIL_KILL_CHAINS_TEST_DIR>/<first>.
TEST(KillChainsChild, DISABLED_WritesItsRounds) {
  const char* folder = std::getenv("QUORVIL_KILL_CHAINS_TEST_DIR");
  if (folder == nullptr) GTEST_SKIP();
  const KillRounds rounds = kill_chain_rounds(kChainKills, 1);
  write_file(fs::path(folder) / std::to_string(rounds.first), fmt::format("{} {}", rounds.first, rounds.count));
}

TEST(KillChainsChild, DISABLED_FailsInRoundThree) {
  const KillRounds rounds = kill_chain_rounds(kChainKills, 1);
  if (rounds.first <= 3 && 3 < rounds.first + rounds.count) ADD_FAILURE() << "round 3 failed";
}

TEST(KillChainsTest, TheChainsRunEveryRoundOnceInOrder) {
  struct Case {
    int kills;
    int chains;
    std::vector<std::string> shares;  // "<first> <count>" of each chain
  };
  const std::vector<Case> cases = {
      {9, 4, {"0 2", "2 2", "4 2", "6 3"}},
      {3, 4, {"0 1", "1 1", "2 1"}},  // fewer rounds than chains: no chain without rounds
  };
  for (const auto& [kills, chains, shares] : cases) {
    SCOPED_TRACE(fmt::format("{} kills in {} chains", kills, chains));
    TempDir dir;
    ScopedEnv env;
    env.set(kChainKills, std::to_string(kills)).set("QUORVIL_KILL_CHAINS_TEST_DIR", dir.path().string());
    run_kill_chains("KillChainsChild.DISABLED_WritesItsRounds", kChainKills, 1, chains);
    std::vector<std::string> written;
    for (const auto& share : shares) written.push_back(read_file(dir.path() / share.substr(0, share.find(' '))));
    EXPECT_EQ(written, shares);
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator())),
              shares.size());
  }
}

TEST(KillChainsTest, AFailingChainFailsTheLoopWithItsOutput) {
  ScopedEnv env(kChainKills, "4");
  EXPECT_NONFATAL_FAILURE(run_kill_chains("KillChainsChild.DISABLED_FailsInRoundThree", kChainKills, 1, 2),
                          "round 3 failed");
}

}  // namespace
}  // namespace quorvil::testing
