// The settings window's document runtime under a private X server: a LibreOffice that is not
// where the program looks is shown as unavailable with the package to install and a way to
// look again; once the distribution's soffice is in place, looking again shows it installed.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/app_handle.h"
#include "office_runtime/office_runtime.h"
#include "support/gtk_host.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::shell {
namespace {

namespace fs = std::filesystem;
using core::Json;
using testing::GtkHost;

const char* kStatus = "return document.querySelector('[data-testid=\"office-runtime-status\"]')?.textContent ?? null;";
const char* kRetryShown = "return document.querySelector('[data-testid=\"office-runtime-retry\"]') !== null;";
// Debian's LibreOffice, which the install script provides.
const fs::path kDebianSoffice = "/usr/lib/libreoffice/program/soffice";

class DocumentRuntimePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = GtkHost::get();
    if (!host) GTEST_SKIP();
    m_env.set("QUORVIL_DATA_DIR", m_dir.path().string()).set("QUORVIL_SOFFICE_BIN", std::nullopt);
    // The GTK host lives for the whole test process, so the lookup is pointed at a folder of
    // this test once, the first time.
    if (!host->states().try_state<office_runtime::OfficeRuntimeState>()) {
      host->states().manage(std::make_shared<office_runtime::OfficeRuntimeState>(
          sidecars::SystemSofficePaths{program_path(), lookup_root() / "bin" / "soffice"}));
    }
  }

  // The process ends without running destructors after its desktop tests: the folder goes
  // with the suite.
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(lookup_root(), ec);
  }

  static fs::path lookup_root() {
    static const testing::TempDir root;
    return root.path();
  }
  static fs::path program_path() { return lookup_root() / "program" / "soffice"; }

  ::testing::AssertionResult shows(const std::string& script, const Json& expected) {
    return host->shows("settings", script, expected);
  }

  GtkHost* host = nullptr;

 private:
  testing::TempDir m_dir;
  testing::ScopedEnv m_env;
};

TEST_F(DocumentRuntimePageTest, AMissingRuntimeIsShownAndFoundWhenLookedForAgain) {
  ASSERT_TRUE(fs::exists(kDebianSoffice)) << "the install script provides LibreOffice";
  fs::remove(program_path());
  auto shown = host->open_shown("settings", {420, 90});
  ASSERT_TRUE(shown) << shown.error().message;

  // The look the program makes at start, made now: nothing is where it looks.
  const host::AppHandle app{&host->shell(), &host->states()};
  office_runtime::retry_office_runtime_download(app);
  ASSERT_TRUE(shows(kStatus, "Unavailable: " + office_runtime::not_found_reason()));
  ASSERT_TRUE(shows(kRetryShown, true));
  host->eval("settings",
             "document.querySelector('[data-testid=\"office-runtime-status\"]').scrollIntoView({block: 'center'}); "
             "return 1;");
  // The scrolled section is painted a moment after the scroll.
  ::testing::AssertionResult pictured = ::testing::AssertionFailure();
  EXPECT_TRUE(testing::wait_until([&] {
    pictured = testing::pictured(*host, "settings", "settings-document-runtime",
                                 {"[data-testid=\"office-runtime-status\"]"});
    return static_cast<bool>(pictured);
  })) << pictured.message();

  fs::create_directories(program_path().parent_path());
  fs::create_symlink(kDebianSoffice, program_path());
  ASSERT_TRUE(host->click("settings", "[data-testid=\"office-runtime-retry\"]"));
  EXPECT_TRUE(shows(kStatus, "Installed"));
  EXPECT_TRUE(shows(kRetryShown, false));
  (void)host->shell().close_window("settings");
}

}  // namespace
}  // namespace quorvil::shell
