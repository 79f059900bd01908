// The native-import parser child from the installed copy, as the native import check starts it:
// this test writes the five documents with the program's generator, their snapshot and the
// request, and reads the child's exit status and files. It runs under the self-check runner
// (run_check.py native-parser), which installs the copy and names it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>

#include "core/json.h"
#include "core/process.h"
#include "selfcheck/recording/native_import_inputs.h"
#include "selfcheck/recording/native_parser_run.h"
#include "sealed_case/ui_check_root_marker.h"
#include "support/native_inputs.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck::recording {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::optional<fs::path> given(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value || !*value) return std::nullopt;
  return fs::path(value);
}

TEST(NativeParserCopyTest, TheInstalledChildConvertsTheInputsOnceForOneRequest) {
  const auto program = given("QUORVIL_TEST_INSTALLED_PROGRAM");
  const auto roots = given("QUORVIL_TEST_ROOTS");
  if (!program || !roots) GTEST_SKIP() << "run by run_check.py native-parser";
  testing::TempDir dir(*roots);
  const fs::path root = fs::canonical(dir.path());
  ::chmod(root.c_str(), 0700);
  testing::write_file(root / sealed_case::kStandaloneUiMarker, std::string(sealed_case::kStandaloneUiMarkerContent));
  auto made = testing::make_native_inputs(root);
  ASSERT_TRUE(made) << made.error().message;
  ASSERT_TRUE(write_input_snapshot(root));
  const fs::path request = root / kNativeParserRequestFile;
  const auto start = [&] {
    auto out = core::run_process({.argv = {program->string(), "--standalone-native-import-parser", root.string()},
                                  .cwd = root.parent_path(),
                                  .env = {{"HOME", (root / "home").string()}, {"PATH", "/usr/bin:/bin"}},
                                  .clear_env = true},
                                 120s);
    EXPECT_TRUE(out) << out.error().message;
    EXPECT_EQ(out ? out->out : "", "");
    return out ? out->status.code : -1;
  };

  // A request without its line feed, or with a line more, starts nothing.
  for (const char* refused : {"quorvil-native-parser-v1", "quorvil-native-parser-v1\nagain\n"}) {
    testing::write_file(request, refused);
    EXPECT_EQ(start(), 1) << refused;
    EXPECT_FALSE(fs::exists(root / kNativeParserProgressFile)) << refused;
  }

  testing::write_file(request, std::string(kNativeParserRequest));
  EXPECT_EQ(start(), 0);
  EXPECT_FALSE(fs::exists(request)) << "the request was not consumed";
  EXPECT_EQ(core::Json::parse(testing::read_file(root / kNativeParserProgressFile)),
            (core::Json{{"index", 4}, {"phase", "complete"}}));
  EXPECT_EQ(core::Json::parse(testing::read_file(root / kNativeValidationFile)),
            (core::Json{{"contained", true}, {"formats", 5}, {"structured", true}, {"unchanged", true}}));

  // The request was one run's: a second start without a new one is refused.
  fs::remove(root / kNativeValidationFile);
  EXPECT_EQ(start(), 1);
  EXPECT_FALSE(fs::exists(root / kNativeValidationFile));
}

}  // namespace
}  // namespace quorvil::selfcheck::recording
