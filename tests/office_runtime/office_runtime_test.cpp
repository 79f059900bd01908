// The document runtime through the dispatcher: Debian's LibreOffice is found; with the
// lookup pointed at an empty folder the status is a failure naming the package, and a retry
// after the program appears answers installed; switched off in the key file, nothing is sent.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>

#include "office_runtime/office_runtime.h"
#include "settings/api_keys_config.h"
#include "support/command_harness.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::office_runtime {
namespace {

namespace fs = std::filesystem;
using core::Json;

class OfficeRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("QUORVIL_SOFFICE_BIN", std::nullopt).set("QUORVIL_DATA_DIR", (dir.path() / "data").string());
    settings::override_api_keys_toml_path(dir.path() / "api_keys.toml");
    harness.shell().set_event_observer([this](const shell::EmittedEvent& event) {
      if (event.event != kRuntimeStatusEvent) return;
      std::lock_guard lock(mutex);
      sent.push_back(event.payload);
    });
  }
  void TearDown() override {
    harness.await_tasks();  // a retry still running reads the key file
    settings::override_api_keys_toml_path(std::nullopt);
  }

  void use_lookup(sidecars::SystemSofficePaths paths) {
    harness.states().manage(std::make_shared<OfficeRuntimeState>(std::move(paths)));
  }
  Json status() {
    auto answer = harness.call("get_office_runtime_status");
    EXPECT_TRUE(answer && answer->ok);
    return answer ? answer->value : Json();
  }
  // Retries and waits for the event it sends.
  Json retried() {
    const std::size_t before = events().size();
    auto answer = harness.call("retry_office_runtime_download");
    EXPECT_TRUE(answer && answer->ok && answer->value.is_null());
    EXPECT_TRUE(testing::wait_until([&] { return events().size() > before; }));
    return events().empty() ? Json() : events().back();
  }
  std::vector<Json> events() {
    std::lock_guard lock(mutex);
    return sent;
  }

  testing::TempDir dir;
  testing::ScopedEnv env;
  std::mutex mutex;
  std::vector<Json> sent;
  // Last, so that it goes first: its commands' last events still reach what is above.
  testing::CommandHarness harness;
};

const Json kInstalled = {{"component", "libreoffice"}, {"status", "installed"}};

TEST_F(OfficeRuntimeTest, DistributionLibreOfficeIsInstalled) {
  ASSERT_TRUE(fs::exists(sidecars::kSystemSofficePath)) << "scripts/install-deps installs libreoffice-core-nogui";
  use_lookup({});
  EXPECT_EQ(status(), kInstalled);
  EXPECT_EQ(retried(), kInstalled);
}

TEST_F(OfficeRuntimeTest, MissingProgramNamesThePackageUntilItAppears) {
  const fs::path empty = dir.path() / "empty";
  fs::create_directories(empty);
  use_lookup({empty / "soffice", empty / "soffice-link"});
  EXPECT_EQ(status(), (Json{{"component", "libreoffice"}, {"status", "not_installed"}}));

  const Json failed = {{"component", "libreoffice"}, {"status", "failed"}, {"reason", not_found_reason()}};
  EXPECT_EQ(retried(), failed);
  EXPECT_NE(not_found_reason().find("libreoffice-core-nogui"), std::string::npos);
  EXPECT_EQ(status(), failed);

  testing::write_file(empty / "soffice", "#!/bin/sh\n");
  ::chmod((empty / "soffice").c_str(), 0755);
  EXPECT_EQ(status(), kInstalled);
  EXPECT_EQ(retried(), kInstalled);
}

TEST_F(OfficeRuntimeTest, SwitchedOffSendsNothing) {
  testing::write_file(dir.path() / "api_keys.toml", "office_runtime_enabled = false\n");
  use_lookup({dir.path() / "none", dir.path() / "none-link"});
  testing::run(ensure_office_runtime(harness.app()));
  EXPECT_TRUE(events().empty());
  // The retry still answers null at once.
  auto answer = harness.call("retry_office_runtime_download");
  ASSERT_TRUE(answer && answer->ok);
  EXPECT_TRUE(answer->value.is_null());
}

}  // namespace
}  // namespace quorvil::office_runtime
