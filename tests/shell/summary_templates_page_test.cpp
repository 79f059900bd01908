// The settings window's summary templates under a private X server: the account's templates
// listed with By topic selected, a new one created from its name and start and selected at
// once, and the action-items switch writing the chosen template.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "storage/account_scope.h"
#include "support/gtk_host.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::shell {
namespace {

using core::Json;
using testing::GtkHost;

const char* kChoices =
    "return [...document.querySelectorAll('[data-testid=\"summary-templates\"] .choice')]"
    ".map(c => (c.querySelector('input').checked ? '*' : '') + c.textContent);";
const char* kActionItems = "return document.querySelector('[data-testid=\"summary-template-action-items\"]')?.checked ?? null;";

class SummaryTemplatesPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = GtkHost::get();
    if (!host) GTEST_SKIP();
    std::filesystem::create_directories(m_dir.path() / "bin");
    testing::write_file(m_dir.path() / "bin" / "xdg-open",
                        "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (m_dir.path() / "opened.log").string() + "'\n");
    ::chmod((m_dir.path() / "bin" / "xdg-open").c_str(), 0755);
    const char* path = std::getenv("PATH");
    m_env.set("QUORVIL_DATA_DIR", m_dir.path().string()).set("PATH", (m_dir.path() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
    storage::set_active_account_scope(0);
  }
  void TearDown() override { storage::set_active_account_scope(std::nullopt); }

  ::testing::AssertionResult shows(const std::string& script, const Json& expected) {
    return host->shows("settings", script, expected);
  }
  Json eval(const std::string& script) {
    auto result = host->eval("settings", script);
    return result ? *result : Json(result.error().message);
  }
  std::filesystem::path account() const { return m_dir.path() / "user" / "u0"; }

  GtkHost* host = nullptr;

 private:
  testing::TempDir m_dir;
  testing::ScopedEnv m_env;
};

TEST_F(SummaryTemplatesPageTest, TemplatesAreListedCreatedSelectedAndTheirActionItemsSwitched) {
  auto shown = host->open_shown("settings", {420, 90});
  ASSERT_TRUE(shown) << shown.error().message;

  ASSERT_TRUE(shows(kChoices, Json::array({"Quorvil (classic)", "*By topic"})));
  ASSERT_TRUE(shows(kActionItems, true));

  // A new template from its name and a blank start.
  eval(R"(
    const set = (el, value) => {
      const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
      el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
    };
    set(document.querySelector('[data-testid="summary-template-name"]'), ' Weekly ');
    set(document.querySelector('[data-testid="summary-template-source"]'), 'blank');
    return 1;)");
  ASSERT_TRUE(shows("return document.querySelector('[data-testid=\"summary-template-create\"]').disabled;", false));
  ASSERT_TRUE(host->click("settings", "[data-testid=\"summary-template-create\"]"));
  ASSERT_TRUE(shows(kChoices, Json::array({"Quorvil (classic)", "By topic", "*Weekly"})));
  EXPECT_EQ(testing::read_file(account() / "summary-templates" / "Weekly.md"), "");
  ASSERT_TRUE(shows("return document.querySelector('[data-testid=\"summary-template-edit\"]').disabled;", false));
  // A blank template places no action items until switched on.
  ASSERT_TRUE(shows(kActionItems, false));
  ASSERT_TRUE(host->click("settings", "[data-testid=\"summary-template-action-items\"]"));
  ASSERT_TRUE(shows(kActionItems, true));
  EXPECT_EQ(testing::read_file(account() / "summary-templates" / "Weekly.md"), "\n\n{{action_items}}\n");

  // Choosing a built-in template again.
  ASSERT_TRUE(host->click("settings", "[data-testid=\"summary-template-editable\"]"));
  ASSERT_TRUE(shows(kChoices, Json::array({"*Quorvil (classic)", "By topic", "Weekly"})));
  // No classic file yet: its action items are taken as placed.
  EXPECT_TRUE(shows(kActionItems, true));
  eval("document.querySelector('[data-testid=\"summary-templates\"]').scrollIntoView(); return 1;");
  // The scrolled section is painted a moment after the scroll.
  EXPECT_TRUE(testing::wait_until([&] {
    return static_cast<bool>(testing::pictured(
        *host, "settings", "summary-templates",
        {"[data-testid=\"summary-templates\"] h2", "[data-testid=\"summary-templates\"] .choice"}));
  }));
  (void)host->shell().close_window("settings");
}

}  // namespace
}  // namespace quorvil::shell
