// The settings window's recording permissions under a private X server: each microphone state
// the sound server can answer, the screen of the X display granted, the accessibility bus as
// this desktop has it, asking again and the restart it offers once a grant changed, a settings
// program that cannot be opened in the error dialog, and where this copy runs from by the
// version.
#include <gtest/gtest.h>

#include "platform/accessibility/linux/atspi_tree.h"
#include "platform/audio/fake/fake_audio_backend.h"
#include "recording/capture_services_state.h"
#include "support/gtk_host.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/web_view_picture.h"

namespace quorvil::shell {
namespace {

using core::Json;
using platform::audio::MicrophoneAccess;
using testing::GtkHost;

const char* kStates = R"(
    return ['microphone', 'screen', 'accessibility'].map(
        k => document.querySelector(`[data-testid="permission-${k}-state"]`)?.textContent ?? null);)";
const char* kRestartShown = "return document.querySelector('[data-testid=\"permission-restart\"]') !== null;";

class SettingsPermissionsPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = GtkHost::get();
    if (!host) GTEST_SKIP();
    m_env.set("QUORVIL_DATA_DIR", m_dir.path().string());
    // The GTK host lives for the whole test process: its sound server is this fake, once.
    if (!host->states().try_state<recording::CaptureServicesState>()) {
      auto services = std::make_shared<recording::CaptureServicesState>();
      services->services.audio = audio();
      host->states().manage(services);
    }
  }
  void TearDown() override {
    if (host) (void)host->shell().close_window("settings");
  }

  static std::shared_ptr<platform::audio::fake::FakeAudioBackend> audio() {
    static const auto backend = std::make_shared<platform::audio::fake::FakeAudioBackend>();
    return backend;
  }
  ::testing::AssertionResult shows(const std::string& script, const Json& expected) {
    return host->shows("settings", script, expected);
  }
  ::testing::AssertionResult pictured_at(const std::string& selector, const std::string& name) {
    return testing::pictured_scrolled(
        *host, "settings", name,
        "document.querySelector('" + selector + "').scrollIntoView({block: 'center'}); return 1;", {selector});
  }

  GtkHost* host = nullptr;

 private:
  testing::TempDir m_dir;
  testing::ScopedEnv m_env;
};

TEST_F(SettingsPermissionsPageTest, EachStateIsShownAskedAgainAndARestartOfferedOnceAGrantChanged) {
  audio()->set_microphone_access(MicrophoneAccess::Denied);
  auto shown = host->open_shown("settings", {420, 40});
  ASSERT_TRUE(shown) << shown.error().message;
  const std::string accessibility = platform::accessibility_bus_answers() ? "Allowed" : "Not allowed";
  ASSERT_TRUE(shows(kStates, Json::array({"Denied", "Allowed", accessibility})));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"settings-install-location-text\"]')?.textContent;",
                    "This copy can be updated in place"));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"settings-open-installed\"]') === null;", true));
  EXPECT_TRUE(pictured_at("[data-testid=\"settings-install-location\"]", "settings-install-location"));
  EXPECT_TRUE(pictured_at("[data-testid=\"settings-permissions\"]", "settings-permissions-denied"));

  // Each microphone state the sound server can answer, read again as the screen is asked for.
  const std::pair<MicrophoneAccess, const char*> states[] = {{MicrophoneAccess::Restricted, "Restricted"},
                                                             {MicrophoneAccess::Unavailable, "Unavailable"},
                                                             {MicrophoneAccess::NotDetermined, "Not asked yet"}};
  for (const auto& [access, text] : states) {
    audio()->set_microphone_access(access);
    ASSERT_TRUE(host->click("settings", "[data-testid=\"permission-screen-ask\"]"));
    EXPECT_TRUE(shows(kStates, Json::array({text, "Allowed", accessibility})));
  }
  EXPECT_TRUE(shows(kRestartShown, false));

  // The microphone allowed now: asking again shows it and offers the restart.
  audio()->set_microphone_access(MicrophoneAccess::Authorized);
  ASSERT_TRUE(host->click("settings", "[data-testid=\"permission-microphone-ask\"]"));
  EXPECT_TRUE(shows(kStates, Json::array({"Allowed", "Allowed", accessibility})));
  EXPECT_TRUE(shows(kRestartShown, true));
  EXPECT_TRUE(pictured_at("[data-testid=\"permission-restart\"]", "settings-permissions-restart"));

  // An X display has no settings program for the screen: the error dialog says so.
  ASSERT_TRUE(host->click("settings", "[data-testid=\"permission-screen-settings\"]"));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=error-dialog]')?.textContent.includes("
                    "'Could not open System Settings') ?? false;",
                    true));
  EXPECT_TRUE(pictured_at("[data-testid=error-dialog]", "settings-permissions-error"));
}

}  // namespace
}  // namespace quorvil::shell
