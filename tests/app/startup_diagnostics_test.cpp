// The start hands the process's developer-mode answer to the diagnostics writer: with
// developer mode on, diagnostics keep whole payloads, events the reduced form drops included.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/configuration_steps.h"
#include "diagnostics/diagnostics_log.h"
#include "settings/api_keys_config.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::app {
namespace {

TEST(StartupDiagnosticsTest, DiagnosticsFollowTheCachedDeveloperModeAnswer) {
  testing::TempDir dir;
  testing::ScopedEnv env("XDG_DATA_HOME", (dir / "data").string());
  testing::write_file(dir / "api_keys.toml", "dev_mode = true\n");
  settings::override_api_keys_toml_path(dir / "api_keys.toml");

  StartupContext context;
  step_load_settings(context);
  diagnostics::append_diagnostics_event(dir / "visual", "speech_dispatch", core::Json{{"speech", "hello"}});
  diagnostics::install_full_diagnostics_source(nullptr);
  settings::override_api_keys_toml_path(std::nullopt);

  // The answer is read once per process: true here unless another test of this process read it first.
  const bool full = settings::dev_mode_cached();
  ASSERT_EQ(std::filesystem::exists(dir / "visual" / "diagnostics.jsonl"), full);
  if (full) {
    auto line = nlohmann::json::parse(testing::read_file(dir / "visual" / "diagnostics.jsonl"));
    EXPECT_EQ(line["details"], (nlohmann::json{{"speech", "hello"}}));
  }
}

}  // namespace
}  // namespace quorvil::app
