/*
 * Runs the fixture generator in a Python child with a cleared environment and returns its outcome
 * as a status.
 */
#include "support/native_inputs.h"

#include "selfcheck/recording/native_import_inputs.h"
#include "support/run_task.h"

namespace quorvil::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

core::Status make_native_inputs(const fs::path& root) {
  // canonical() throws if the converter folder does not exist.
  const fs::path converter = fs::canonical(fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "markitdown");
  auto command = selfcheck::owned_command("/usr/bin/python3", root);
  command.spawn.clear_env = true;
  command.spawn.env = {{"HOME", (root / "home").string()}, {"PATH", "/usr/bin:/bin"}};
  selfcheck::add_five_args(command, "-I", "-B", "-c", selfcheck::recording::native_fixture_generator(), root.string());
  // Follows `root`, so the script sees them as sys.argv[1] and sys.argv[2].
  command.spawn.argv.push_back(converter.string());
  // The outer wait is longer, leaving the child's own limit to expire first.
  return run(selfcheck::recording::run_fixture_child(std::move(command), 60s), 90s);
}

}  // namespace quorvil::testing
