// A signed-in account (u0) with a private data folder, the settings in a chosen interface
// language, a recording "xdg-open" first on PATH and no session bus, and the command harness
// playing the front end.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "settings/settings_file.h"
#include "settings/settings_state.h"
#include "storage/account_scope.h"
#include "support/command_harness.h"
#include "support/store_fixture.h"
#include "templates/summary_template_store.h"

namespace quorvil::template_commands {

// Runs commands against an account folder under dir() and records what they try to open. The
// constructor installs a fake xdg-open, points the environment at it, hands the settings to the
// harness and then activates account 0. Both value() and error() go through call(), which reports
// a failure of the harness itself, and then check whether the command resolved or was refused. The
// settings state is shared with the harness, so set_language() takes effect for later commands.
// These checks do not stop a test, so the helpers still return something after a failure.
class TemplateCommandTest : public sessions::StoreTest {
 protected:
  TemplateCommandTest() {
    const std::filesystem::path bin = dir() / "bin";
    std::filesystem::create_directories(bin);
    // Each run appends the argument count, a bar and the first argument: opening /a/b.md logs
    // "1|/a/b.md".
    testing::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + opened_log().string() + "'\n");
    ::chmod((bin / "xdg-open").c_str(), 0755);
    const char* path = std::getenv("PATH");
    // The script's folder goes in front of the old PATH, so it wins over an installed opener. The
    // bus address names a socket that is not created here.
    m_env.set("QUORVIL_DATA_DIR", dir().string())
        .set("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"))
        .set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir() / "no-bus").string());
    settings::Settings settings = settings::default_settings();
    settings.language = "pt-BR";
    // The callback accepts the settings without writing them anywhere.
    m_settings = std::make_shared<settings::SettingsState>(settings, [](const settings::Settings&) { return core::ok(); });
    m_harness.states().manage(m_settings);
    storage::set_active_account_scope(0);
  }
  // The folder name has to agree with the account number activated in the constructor.
  std::filesystem::path account() const { return dir() / "user" / "u0"; }
  std::filesystem::path anchor() const { return account() / templates::kClassicTemplateFileName; }
  std::filesystem::path opened_log() const { return dir() / "opened.log"; }
  std::vector<std::string> opened() const {
    std::vector<std::string> lines;
    // The log first appears when something is opened, so its absence means no openings.
    if (!std::filesystem::exists(opened_log())) return lines;
    std::string text = testing::read_file(opened_log());
    // Only lines closed by a line end are taken, so a test that polls while the script is writing
    // does not see half a line.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(text.substr(at, end - at));
    return lines;
  }
  void set_language(const std::string& language) {
    // The lock is held for the change because commands read the same state.
    std::lock_guard lock(m_settings->mutex());
    m_settings->locked_settings().language = language;
  }
  // Replaces the whole PATH, not just the front, so an opener installed on the machine is not
  // found either.
  void without_opener() { m_env.set("PATH", (dir() / "empty-path").string()); }

  testing::CommandAnswer call(const std::string& name, core::Json args = core::Json::object()) {
    auto answer = m_harness.call(name, std::move(args));
    // An error here means the call gave no answer at all; a command's refusal is an answer with ok
    // false and passes this check.
    EXPECT_TRUE(answer) << answer.error().message;
    return answer.value_or(testing::CommandAnswer{});
  }
  // The answer's value when resolved; fails the test otherwise.
  core::Json value(const std::string& name, core::Json args = core::Json::object()) {
    auto answer = call(name, std::move(args));
    EXPECT_TRUE(answer.ok) << name << ": " << answer.error_text();
    return answer.value;
  }
  std::string error(const std::string& name, core::Json args = core::Json::object()) {
    auto answer = call(name, std::move(args));
    EXPECT_FALSE(answer.ok) << name << " resolved with " << answer.value.dump();
    return answer.error_text();
  }

  testing::CommandHarness m_harness;

 private:
  testing::ScopedEnv m_env;
  std::shared_ptr<settings::SettingsState> m_settings;
};

}  // namespace quorvil::template_commands
