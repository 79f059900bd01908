// The action-items switch writes the user's template through a temporary file and a rename:
// a process killed at any point of that write leaves the old or the new text, never a torn
// or empty file, and the store's next use removes the temporary files it left.
#include <gtest/gtest.h>

#include <random>

#include "template_commands/killed_writer.h"
#include "template_commands/summary_template_commands.h"
#include "template_commands/template_command_fixture.h"

namespace quorvil::template_commands {
namespace {

namespace fs = std::filesystem;

class ActionItemsKillTest : public TemplateCommandTest {};

TEST_F(ActionItemsKillTest, KilledTogglesNeverTearTheTemplate) {
  const auto created = value("create_summary_template", {{"name", "Mine"}, {"source", "blank"}});
  ASSERT_TRUE(created.is_object());
  const fs::path file = account() / "summary-templates" / "Mine.md";
  // Large enough that a write takes several system calls.
  std::string body = "# Mine\n";
  for (int i = 0; i < 400; ++i) body += "- point " + std::to_string(i) + " of the meeting's structure\n";
  testing::write_file(file, body);
  const std::string off = template_text_with_action_items(body, false);
  const std::string on = template_text_with_action_items(off, true);
  settings::SettingsState settings(settings::default_settings(), [](const settings::Settings&) { return core::ok(); });

  std::mt19937 random(3535);
  for (int round = 0; round < 300; ++round) {
    ASSERT_TRUE(kill_amid_writes(random, round % 2 == 0,
                                 [&](bool value) { (void)set_summary_template_action_items(settings, value); }))
        << "round " << round;
    const std::string text = testing::read_file(file);
    ASSERT_TRUE(text == on || text == off || (round == 0 && text == body)) << "round " << round << ": " << text.size() << " bytes";
  }
  EXPECT_TRUE(fs::exists(file));
  // The next use of the store removes the temporary files killed writers left behind.
  EXPECT_TRUE(value("get_summary_templates", core::Json::object()).is_object());
  for (const fs::path& folder : {account(), account() / "summary-templates"}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp")) << entry.path();
    }
  }
}

}  // namespace
}  // namespace quorvil::template_commands
