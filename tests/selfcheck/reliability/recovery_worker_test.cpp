// The readback child as the interruption case starts and reads it, played by small stand-in
// programs: what it is given (arguments, working directory, an environment of HOME and PATH
// only, as it was started), and how output that is too long, a failed exit or a child that never answers end.
#include "selfcheck/reliability/recovery_worker.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "core/json.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

fs::path worker_stand_in(const fs::path& dir, const std::string& name, const std::string& body) {
  const fs::path path = dir / name;
  std::ofstream(path) << body;
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST(RecoveryWorkerTest, TheChildGetsTheRootItsHomeAndPathOnlyAndItsWholeLineIsRead) {
  testing::TempDir dir;
  const fs::path program = worker_stand_in(dir.path(), "child.py",
                                    "#!/usr/bin/python3\n"
                                    "import json, os, sys\n"
                                    "print(json.dumps({'argv': sys.argv[1:], 'cwd': os.getcwd(),"
                                    " 'env': dict(e.split('=', 1) for e in"
                                    " open('/proc/self/environ').read().split('\\0') if e),"
                                    " 'pid': os.getpid()}))\n");
  ::setenv("QUORVIL_TEST_LEAK", "1", 1);
  auto output = run_recovery_worker(program, dir.path());
  ::unsetenv("QUORVIL_TEST_LEAK");
  ASSERT_TRUE(output) << output.error().message;
  const auto seen = core::Json::parse(output->bytes);
  EXPECT_EQ(seen["argv"], core::Json::array({"--standalone-capture-recovery-readback", dir.path().string()}));
  EXPECT_EQ(seen["cwd"], dir.path().string());
  EXPECT_EQ(seen["env"], core::Json({{"HOME", (dir.path() / "home").string()}, {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"}}));
  EXPECT_EQ(seen["pid"], output->pid);
}

TEST(RecoveryWorkerTest, LongOutputAFailedExitAndASilentChildFailWithTheirCodes) {
  testing::TempDir dir;
  struct Row {
    const char* name;
    const char* body;
    const char* code;
  };
  const Row rows[] = {
      {"exactly the limit", "#!/bin/sh\nhead -c 8192 /dev/zero\n", nullptr},
      {"one byte more", "#!/bin/sh\nhead -c 8193 /dev/zero\n", "reliability_recovery_worker_failed"},
      {"endless output", "#!/bin/sh\nexec cat /dev/zero\n", "reliability_recovery_worker_failed"},
      {"failed exit", "#!/bin/sh\necho '{}'\nexit 1\n", "reliability_recovery_worker_failed"},
      {"killed", "#!/bin/sh\nkill -9 $$\n", "reliability_recovery_worker_failed"},
      {"never answers", "#!/bin/sh\nexec sleep 600\n", "reliability_recovery_worker_timeout"},
      {"closes its output and stays", "#!/bin/sh\nexec sleep 600 >&-\n", "reliability_recovery_worker_timeout"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path program = worker_stand_in(dir.path(), "child.sh", row.body);
    // The silent rows end at the read limit; the others never reach it.
    auto output = run_recovery_worker(program, dir.path(), {200ms, 5000ms});
    if (!row.code) {
      ASSERT_TRUE(output) << output.error().message;
      EXPECT_EQ(output->bytes.size(), 8192U);
      continue;
    }
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().message, row.code);
    fs::remove(program);
  }
  EXPECT_EQ(run_recovery_worker(dir.path() / "missing", dir.path()).error().message,
            "reliability_recovery_worker_start_failed");
}

}  // namespace
}  // namespace quorvil::selfcheck
