// The settings window under a private X server as a new user meets it: each runtime row named
// by what it probes, the key file's keys shown apart from them, meetings transcribed in the
// detected language by default, the whole window in the chosen interface language with no
// text cut off or pressed against the window's edge, and an internal failure explained in a
// plain sentence above its exact text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "settings/api_keys_config.h"
#include "support/gtk_host.h"
#include "support/layout_problems.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::shell {
namespace {

using core::Json;
using testing::GtkHost;

const char* kRuntimeRows =
    "return [...document.querySelectorAll('.runtime-report .row-label')].map(l => l.textContent);";
const char* kKeyFileRows =
    "return [...document.querySelectorAll('[data-testid=\"key-file-report\"] .row')].map(r => r.textContent);";
const char* kMeetingLanguage = R"(
    const s = document.querySelector('[data-testid="meeting-language-select"]');
    return s && !s.disabled ? [s.value, s.selectedOptions[0].textContent] : null;)";

class SettingsRowsPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = GtkHost::get();
    if (!host) GTEST_SKIP();
    // A key file with both keys, and no key in the environment: what the check probes and
    // what the file holds differ, as on a developer's machine.
    testing::write_file(m_dir.path() / "api_keys.toml",
                        "[qwen]\napi_key = \"qwen-secret\"\n"
                        "[asr.elevenlabs]\napi_key = \"eleven-secret\"\n");
    settings::override_api_keys_toml_path(key_file());
    m_env.set("QWEN_API_KEY", std::nullopt).set("QUORVIL_DATA_DIR", m_dir.path().string());
  }
  void TearDown() override {
    if (host) {
      (void)host->eval("settings", "await window.__QUORVIL_IPC__.invoke('set_language', {language: 'en'}); return 1;");
      (void)host->shell().close_window("settings");
    }
    settings::override_api_keys_toml_path(std::nullopt);
  }

  std::filesystem::path key_file() const { return m_dir.path() / "api_keys.toml"; }
  ::testing::AssertionResult shows(const std::string& script, const Json& expected) {
    return host->shows("settings", script, expected);
  }
  Json eval(const std::string& script) {
    auto result = host->eval("settings", script);
    return result ? *result : Json(result.error().message);
  }
  // The picture of the settings window with `selector` scrolled into its middle; the
  // scrolled part is painted a moment after the scroll.
  ::testing::AssertionResult pictured_at(const std::string& selector, const std::string& name) {
    eval("document.querySelector('" + selector + "').scrollIntoView({block: 'center'}); return 1;");
    ::testing::AssertionResult pictured = ::testing::AssertionFailure();
    (void)testing::wait_until([&] {
      pictured = testing::pictured(*host, "settings", name, {selector});
      return static_cast<bool>(pictured);
    });
    return pictured;
  }

  GtkHost* host = nullptr;

 private:
  testing::TempDir m_dir;
  testing::ScopedEnv m_env;
};

TEST_F(SettingsRowsPageTest, RowsSayWhatIsProbedAndTheKeyFileIsShownApart) {
  auto shown = host->open_shown("settings", {420, 40});
  ASSERT_TRUE(shown) << shown.error().message;
  EXPECT_TRUE(shows(kRuntimeRows, Json::array({"Model provider key in QWEN_API_KEY", "Agent server at http://127.0.0.1:4096",
                                               "ffmpeg"})));
  EXPECT_TRUE(shows("return document.querySelector('.runtime-report .status').textContent;", "Not set"));
  EXPECT_TRUE(shows(kKeyFileRows, Json::array({"Key file" + key_file().string(),
                                               "Model provider key in the key file ([qwen])Configured",
                                               "Speech key in the key file ([asr.elevenlabs])Configured"})));
  EXPECT_EQ(eval("return document.body.textContent.includes('secret');"), false);
  EXPECT_TRUE(pictured_at("[data-testid=\"key-file-report\"]", "settings-key-file-rows"));

  // Automatic speaker names are on: the note under their switch says what that does to the
  // desktop's accessibility switch.
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"settings-desktop-accessibility\"]')?.textContent ?? null;",
                    "While this is on, the desktop's accessibility switch is turned on so that browsers show their "
                    "meeting window's participants; a browser open before starts showing them after a restart."));
  EXPECT_TRUE(pictured_at("[data-testid=\"settings-desktop-accessibility\"]", "settings-desktop-accessibility"));

  // Signed out, meetings are transcribed in the language the speech service detects.
  EXPECT_TRUE(shows(kMeetingLanguage, Json::array({"auto", "Detect automatically"})));
  EXPECT_TRUE(shows(testing::layout_problems(".settings"), Json::array()));

  // A key file that does not parse is shown with its error, and holds no key.
  testing::write_file(key_file(), "[qwen\n");
  (void)host->shell().close_window("settings");
  shown = host->open_shown("settings", {420, 40});
  ASSERT_TRUE(shown) << shown.error().message;
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"key-file-report\"] .error')?.textContent ?? null;",
                    "The key file cannot be used: Failed to parse api_keys.toml: Error while parsing table header: "
                    "expected ']', saw '\\n' (line 1, column 6)"));
}

TEST_F(SettingsRowsPageTest, TheWholeWindowSpeaksTheChosenLanguageWithNothingCutOff) {
  auto shown = host->open_shown("settings", {420, 40});
  ASSERT_TRUE(shown) << shown.error().message;
  ASSERT_TRUE(shows("return document.querySelector('h1').textContent;", "Settings"));
  eval("await window.__QUORVIL_IPC__.invoke('set_language', {language: 'de'}); return 1;");
  ASSERT_TRUE(shows("return document.querySelector('h1').textContent;", "Einstellungen"));
  EXPECT_TRUE(shows("return [...document.querySelectorAll('.settings h2')].map(h => h.textContent);",
                    Json::array({"Sprache", "Aufnahme", "Aufnahmeberechtigungen", "Sprache und Transkription", "Sprecher", "Meeting-Erinnerungen",
                                 "Screenshots", "Vorlagen für Zusammenfassungen", "Dokumente", "Vokabelgedächtnis", "Chat", "Konto"})));
  EXPECT_TRUE(shows(kMeetingLanguage, Json::array({"auto", "Automatisch erkennen"})));
  EXPECT_TRUE(shows(kRuntimeRows, Json::array({"Schlüssel des Modellanbieters in QWEN_API_KEY",
                                               "Agent-Server unter http://127.0.0.1:4096", "ffmpeg"})));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"summary-template-name\"]').placeholder;",
                    "Name der neuen Vorlage"));
  EXPECT_TRUE(shows(testing::layout_problems(".settings"), Json::array()));
  EXPECT_TRUE(pictured_at(".speech-settings", "settings-in-german"));
  EXPECT_TRUE(pictured_at("[data-testid=\"summary-template-name\"]", "settings-in-german-templates"));

  // The switch of automatic speaker names stores the setting and shows what was stored.
  constexpr const char* kSpeakerNamesSwitch =
      "return document.querySelector('[data-testid=\"settings-automatic-speaker-names\"]').checked;";
  ASSERT_TRUE(shows(kSpeakerNamesSwitch, true));
  (void)host->click("settings", "[data-testid=\"settings-automatic-speaker-names\"]");
  EXPECT_TRUE(shows("return (await window.__QUORVIL_IPC__.invoke('get_settings')).automaticSpeakerNames;", false));
  EXPECT_TRUE(shows(kSpeakerNamesSwitch, false));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"settings-desktop-accessibility\"]') === null;", true));
  EXPECT_TRUE(shows("return getComputedStyle(document.querySelector('[data-testid=\"settings-automatic-speaker-names\"]')).backgroundColor;",
                    "rgb(201, 204, 212)"));
  EXPECT_TRUE(pictured_at("[data-testid=\"settings-automatic-speaker-names\"]", "settings-automatic-speaker-names"));
}

TEST_F(SettingsRowsPageTest, AnInternalFailureIsExplainedAboveItsExactText) {
  auto shown = host->open_shown("settings", {420, 40});
  ASSERT_TRUE(shown) << shown.error().message;
  ASSERT_TRUE(shows("return document.querySelector('h1').textContent;", "Settings"));
  const std::string text = "JSON parse error: could not extract task array";
  ASSERT_TRUE(host->shell().emit_all("error", Json{{"code", "TASK_EXTRACTION_FAILED"}, {"message", text}}));
  EXPECT_TRUE(shows("return [...document.querySelectorAll('[data-testid=error-dialog] li > p')].map(p => [p.className, p.textContent]);",
                    Json::array({Json::array({"error-advice",
                                              "The model's answer could not be read, so nothing was made from it. Try "
                                              "again; if it keeps failing, the model service answers in a form Quorvil "
                                              "does not know."}),
                                 Json::array({"error-text exact", text})})));
  EXPECT_TRUE(testing::pictured(*host, "settings", "error-plain-sentence", {"[data-testid=\"error-dialog\"] .error-advice"}));
  (void)host->click("settings", ".error-dismiss");
}

}  // namespace
}  // namespace quorvil::shell
