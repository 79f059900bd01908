/*
 * Checks two adjustments to the web engine: slowing its allocator's periodic scavenger, and
 * finding the folder of the module loaded into web processes. The first test changes the engine's
 * live variable, found by symbol name, and puts the shipped value back at the end. The second
 * builds small folder trees and compares the folder that is found with the expected one.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "shell/engine_scavenger.h"
#include "support/temp_dir.h"

namespace quorvil::shell {
namespace {

// The test program links the web engine, as the application does.
TEST(EngineScavengerTest, TheEnginesPeriodBecomesOneSecondAndAnUnknownValueIsLeftAlone) {
  // dlsym gives the address of the variable itself, so writing through the pointer changes what
  // slow_engine_scavenger() will read.
  auto* period = static_cast<double*>(::dlsym(RTLD_DEFAULT, "pas_scavenger_period_in_milliseconds"));
  ASSERT_NE(period, nullptr) << "the web engine's allocator has no scavenger period";
  const double shipped = *period;
  struct Case {
    const char* name;
    double before;
    bool changed;
  };
  // Only the known period and the already slowed one are accepted. For 5000, zero and not-a-number
  // the function answers false and writes nothing.
  for (const auto& c : {Case{"the engine's own period", 100, true}, Case{"already once a second", 1000, true},
                        Case{"a longer period", 5000, false}, Case{"zero", 0, false},
                        Case{"not a number", std::numeric_limits<double>::quiet_NaN(), false}}) {
    *period = c.before;
    EXPECT_EQ(slow_engine_scavenger(), c.changed) << c.name;
    // A not-a-number value never equals itself, so "unchanged" needs the separate isnan check.
    if (c.changed) EXPECT_EQ(*period, kEngineScavengerPeriodMs) << c.name;
    else EXPECT_TRUE(*period == c.before || (std::isnan(*period) && std::isnan(c.before))) << c.name;
  }
  *period = shipped;
}

// The folder beside the program wins over the installed one, and a folder counts only if it holds
// the module file itself.
TEST(EngineScavengerTest, TheWebProcessesModuleIsFoundBesideTheProgramOrInItsInstalledPlace) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // below the prefix; the program is in <prefix>/bin
    std::optional<std::string> found;
  };
  const std::string module = kWebExtensionFile;
  for (const auto& c : std::vector<Case>{
           {"a build tree", {"bin/web-extensions/" + module}, "bin/web-extensions"},
           {"installed", {"lib/quorvil/web-extensions/" + module}, "lib/quorvil/web-extensions"},
           {"both: the one beside the program", {"bin/web-extensions/" + module, "lib/quorvil/web-extensions/" + module},
            "bin/web-extensions"},
           {"a folder without the module", {"bin/web-extensions/other.so"}, std::nullopt},
           {"nothing", {}, std::nullopt}}) {
    // A new folder for each case keeps one case's files from satisfying the next.
    quorvil::testing::TempDir dir;
    std::filesystem::create_directories(dir.path() / "bin");
    for (const auto& file : c.files) {
      std::filesystem::create_directories((dir.path() / file).parent_path());
      quorvil::testing::write_file(dir.path() / file, "");
    }
    auto found = web_extension_folder(dir.path() / "bin");
    EXPECT_EQ(found, c.found ? std::optional(dir.path() / *c.found) : std::nullopt) << c.name;
  }
}

}  // namespace
}  // namespace quorvil::shell
