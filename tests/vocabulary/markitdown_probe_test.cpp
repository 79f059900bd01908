/*
 * Runs the probe over an ordered list of Python candidates and compares the log lines it returns.
 * Each failed candidate leaves one line, and the first that works ends the search, so
 * "path:python3" leaves none. The test needs a /usr/bin/python3 with which the probe succeeds.
 */
#include "vocabulary/markitdown_probe.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quorvil::vocabulary {
namespace {

namespace fs = std::filesystem;

TEST(MarkitdownProbeTest, EachRuntimeIsTriedUntilOneImportsTheConverter) {
  testing::TempDir dir;
  const fs::path failing = dir / "failing-python";
  testing::write_file(failing, "#!/bin/sh\necho '  no module named markitdown  ' >&2\nexit 1\n");
  // Without the execute permission the script could not start, and its exit code and trimmed
  // stderr would never be reached.
  fs::permissions(failing, fs::perms::owner_all);
  const std::vector<PythonRuntimeCandidate> candidates = {
      {(dir / "missing").native(), {}, "env:QUORVIL_PYTHON_BIN"},
      {failing.native(), {}, "bundled:" + failing.native()},
      {"/usr/bin/python3", {}, "system:/usr/bin/python3"},
      {"python3", {}, "path:python3"},
  };
  const std::vector<std::string> expected = {
      "[context-parser] runtime probe launch failed via env:QUORVIL_PYTHON_BIN: program not found: " +
          (dir / "missing").native(),
      "[context-parser] runtime probe failed via bundled:" + failing.native() + ": no module named markitdown",
      "[context-parser] python runtime ready via system:/usr/bin/python3",
  };
  EXPECT_EQ(markitdown_probe_lines(candidates), expected);
  // With the failing candidate alone, the closing line says that none was usable.
  EXPECT_EQ(markitdown_probe_lines({candidates[1]}),
            (std::vector<std::string>{expected[1], "[context-parser] no usable python runtime found for markitdown"}));
}

}  // namespace
}  // namespace quorvil::vocabulary
