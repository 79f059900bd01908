// Staging killed at each of its first four reports in turn: a child process (this program
// again, running the disabled StagingKillChild test) stages one 50 MB file into meeting after
// meeting and reports before and after each staging ("@@ ..."); the parent kills it after one
// to four reports, round after round, mostly inside a copy. After every kill each meeting's
// registry reads, each backup/ and output/ copy equals its source or is absent, and staging
// again completes the copies. The rounds run as four chains side by side
// (support/kill_chains.h), each in its own folder.
// QUORVIL_STAGING_KILLS sets the number of kills (20 by default; tests/tools/staging-kill-loop
// runs 200).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "core/process.h"
#include "core/sha256.h"
#include "storage/staged_files.h"
#include "support/child_output.h"
#include "support/kill_chains.h"
#include "support/temp_dir.h"

namespace quorvil::storage {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kStagingKillFileBytes = 50u * 1024 * 1024;

TEST(StagingKillChild, DISABLED_StagesUntilKilled) {
  const char* sessions = std::getenv("QUORVIL_STAGING_KILL_SESSIONS");
  const char* source = std::getenv("QUORVIL_STAGING_KILL_SOURCE");
  const char* round = std::getenv("QUORVIL_STAGING_KILL_ROUND");
  if (!sessions || !source || !round) GTEST_SKIP();
  auto root = StorageRoot::fixed(sessions);
  for (int n = 0;; ++n) {
    const std::string meeting = "r" + std::string(round) + "-" + std::to_string(n);
    testing::report_to_parent("stage " + meeting);
    auto staged = stage_files_for_agent({source}, root, meeting);
    if (!staged) {
      testing::report_to_parent("failed " + staged.error().message());
      ::_exit(4);
    }
    testing::report_to_parent("staged " + meeting);
  }
}

std::string staging_kill_digest(const fs::path& path) {
  auto bytes = testing::read_file(path);
  return core::sha256_hex(bytes);
}

// The reports a round kills at: as the first staging starts, once it ended, as the second
// starts, once it ended.
constexpr int kStagingKillMoments = 4;

TEST(StagingKillChain, DISABLED_KillsItsShareOfTheRounds) {
  const testing::KillRounds rounds = testing::kill_chain_rounds("QUORVIL_STAGING_KILLS", 20);
  testing::TempDir dir;
  fs::create_directories(dir / "docs");
  // Made here, as the application has it: a kill at the first report can come before the
  // staging makes it.
  fs::create_directories(dir / "sessions");
  const auto source = dir / "docs" / "big.bin";
  {
    std::string bytes(kStagingKillFileBytes, '\0');
    std::mt19937 fill(99);
    // Four bytes a draw: a draw a byte took this build a second.
    for (std::size_t at = 0; at < bytes.size(); at += sizeof(std::uint32_t)) {
      const auto word = static_cast<std::uint32_t>(fill());
      std::memcpy(bytes.data() + at, &word, sizeof word);
    }
    testing::write_file(source, bytes);
  }
  const auto source_digest = staging_kill_digest(source);
  const auto root = StorageRoot::fixed(dir / "sessions");
  int torn_rounds = 0;
  for (int round = rounds.first; round < rounds.first + rounds.count; ++round) {
    auto child = core::ChildProcess::spawn(
        testing::disabled_test_child("StagingKillChild.DISABLED_StagesUntilKilled",
                                     {{"QUORVIL_STAGING_KILL_SESSIONS", (dir / "sessions").string()},
                                      {"QUORVIL_STAGING_KILL_SOURCE", source.string()},
                                      {"QUORVIL_STAGING_KILL_ROUND", std::to_string(round)}}));
    ASSERT_TRUE(child) << child.error().message;
    const auto ended = testing::kill_at_report(*child, round % kStagingKillMoments);
    ASSERT_EQ(ended.failure, "") << "round " << round;
    ASSERT_TRUE(ended.killed) << "round " << round;
    const std::string prefix = "r" + std::to_string(round) + "-";
    for (const auto& meeting : fs::directory_iterator(dir / "sessions")) {
      const auto id = meeting.path().filename().string();
      if (!id.starts_with(prefix)) continue;
      auto registry = load_staged_files(meeting.path());
      ASSERT_TRUE(registry) << id << ": " << registry.error().message();
      bool whole = true;
      for (const char* folder : {"backup", "output"}) {
        auto copy = meeting.path() / folder / "big.bin";
        if (!fs::exists(copy)) {
          whole = false;
          continue;
        }
        ASSERT_EQ(staging_kill_digest(copy), source_digest) << id << " " << folder << " is torn";
      }
      if (whole) continue;
      ++torn_rounds;
      // The application staging again after the restart completes what the kill broke off.
      auto again = stage_files_for_agent({source.string()}, root, id);
      ASSERT_TRUE(again) << id << ": " << again.error().message();
      EXPECT_EQ(staging_kill_digest(meeting.path() / "backup" / "big.bin"), source_digest) << id;
      EXPECT_EQ(staging_kill_digest(meeting.path() / "output" / "big.bin"), source_digest) << id;
    }
  }
  std::printf("staging kill loop, rounds %d to %d: %d kills, %d stagings broken off and completed again\n", rounds.first,
              rounds.first + rounds.count - 1, rounds.count, torn_rounds);
}

TEST(StagingKillTest, CopiesAreWholeOrAbsentAfterAKill) {
  testing::run_kill_chains("StagingKillChain.DISABLED_KillsItsShareOfTheRounds", "QUORVIL_STAGING_KILLS", 20);
}

}  // namespace
}  // namespace quorvil::storage
