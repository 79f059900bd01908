// An edit plan killed while it writes: a child process (this program again, running the
// disabled EditPlanKillChild test) applies plans to a 50 MB text one after another and says
// so on standard output before each; the parent kills it as it starts the first or the second,
// in turn. After every kill the text is one whole version and every named backup is a whole
// copy. The rounds run as four chains side by side (support/kill_chains.h), each with its own
// text.
// QUORVIL_EDIT_PLAN_KILLS sets the number of kills (20 by default; tests/tools/edit-plan-kill-loop runs 200).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "core/process.h"
#include "support/child_output.h"
#include "support/kill_chains.h"
#include "support/temp_dir.h"
#include "todos/edit_plan.h"

namespace quorvil::todos {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFillerBytes = 50u << 20;

std::string version_line(int version) { return "v" + std::to_string(version) + "\n"; }

// Whether every byte is the filler's, compared a block at a time: a loop of this build over
// the bytes one by one took most of a round.
bool only_filler(std::string_view bytes) {
  static const std::string block(64u << 10, 'x');
  while (!bytes.empty()) {
    const std::size_t size = std::min(bytes.size(), block.size());
    if (bytes.substr(0, size) != std::string_view(block).substr(0, size)) return false;
    bytes.remove_prefix(size);
  }
  return true;
}

// The version the text holds; -1 when it is not one whole version.
int whole_version(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string text(in ? static_cast<std::size_t>(in.tellg()) : 0, '\0');
  in.seekg(0);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  const std::size_t line_end = text.find('\n');
  if (!text.starts_with("v") || line_end == std::string::npos || text.size() != line_end + 1 + kFillerBytes) return -1;
  if (!only_filler(std::string_view(text).substr(line_end + 1))) return -1;
  return std::atoi(text.c_str() + 1);
}

TEST(EditPlanKillChild, DISABLED_AppliesUntilKilled) {
  const char* target = std::getenv("QUORVIL_EDIT_PLAN_KILL_TARGET");
  if (target == nullptr) GTEST_SKIP();
  std::ifstream first_line(target);
  std::string line_text;
  std::getline(first_line, line_text);
  for (int version = std::atoi(line_text.c_str() + 1);; ++version) {
    const std::string line = "@@ apply\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(3);
    auto applied = apply_edit_plan({{target, {{"replace_text", version_line(version), version_line(version + 1)}}}},
                                   {target});
    if (!applied) ::_exit(4);
  }
}

TEST(EditPlanKillChain, DISABLED_KillsItsShareOfTheRounds) {
  const testing::KillRounds rounds = testing::kill_chain_rounds("QUORVIL_EDIT_PLAN_KILLS", 20);
  testing::TempDir dir;
  const fs::path target = dir.path() / "notes.txt";
  testing::write_file(target, version_line(0) + std::string(kFillerBytes, 'x'));
  for (int round = rounds.first; round < rounds.first + rounds.count; ++round) {
    auto child = core::ChildProcess::spawn(
        testing::disabled_test_child("EditPlanKillChild.DISABLED_AppliesUntilKilled",
                                     {{"QUORVIL_EDIT_PLAN_KILL_TARGET", target.string()},
                                      {"QUORVIL_BACKUP_DIR", (dir.path() / "backups").string()}}));
    ASSERT_TRUE(child) << child.error().message;
    // Killed as it starts its first plan or its second: anywhere in that plan's writes.
    const int wanted = round % 2;
    int seen = 0;
    bool killed = false;
    testing::read_child_reports(child->stdout_fd(), [&](const std::string& report) {
      if (report == "apply" && !killed && seen++ == wanted) {
        child->signal(SIGKILL);
        killed = true;
      }
    });
    const auto ended = child->wait();
    ASSERT_TRUE(killed) << "round " << round << ": the child ended by itself (" << ended.code << ")";
    ASSERT_GE(whole_version(target), 0) << "round " << round << ": the text is torn";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir.path() / "backups", ec)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with(".")) {
        EXPECT_GE(whole_version(entry.path()), 0) << "round " << round << ": " << name;
      }
      fs::remove(entry.path());
    }
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (entry.path() != target && entry.is_regular_file()) fs::remove(entry.path());  // a killed write's leftovers
    }
  }
}

TEST(EditPlanKillTest, TheTextAndItsBackupsAreWholeAfterAKill) {
  testing::run_kill_chains("EditPlanKillChain.DISABLED_KillsItsShareOfTheRounds", "QUORVIL_EDIT_PLAN_KILLS", 20);
}

}  // namespace
}  // namespace quorvil::todos
