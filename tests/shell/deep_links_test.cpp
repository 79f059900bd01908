#include <gtest/gtest.h>

#include "shell/deep_links.h"
#include "shell/desktop_entry.h"
#include "support/temp_dir.h"

namespace quorvil::shell {
namespace {

TEST(DeepLinksTest, OnlyLinksOfTheProgramsSchemeReachTheApplication) {
  std::vector<std::string> args = {"/usr/bin/quorvil",
                                   "quorvil://share/0b7e0c52-8a4f-4c2f-9b9d-1f7a2d3c4e5f",
                                   "QUORVIL://publish-report/x/y",
                                   "https://quorvil.app/share/1",
                                   "quorvilx://share/1",
                                   "--flag",
                                   "quorvil:",
                                   "1quorvil://x"};
  EXPECT_EQ(DeepLinks::links_in(args, {"quorvil"}),
            (std::vector<std::string>{"quorvil://share/0b7e0c52-8a4f-4c2f-9b9d-1f7a2d3c4e5f",
                                      "QUORVIL://publish-report/x/y", "quorvil:"}));

  DeepLinks links;
  links.set_schemes({"quorvil"});
  links.set_launch_arguments(args);
  EXPECT_EQ(links.current().value().size(), 3u);
  std::vector<std::string> payloads;
  links.listen([&](const std::string& payload) { payloads.push_back(payload); });
  links.receive_arguments({"/usr/bin/quorvil"});
  links.receive_arguments({"/usr/bin/quorvil", "quorvil://share/a\"b", "https://x"});
  EXPECT_EQ(payloads, (std::vector<std::string>{R"(["quorvil://share/a\"b"])"}));
}

TEST(DesktopEntryTest, RegistersTheSchemeHandlerOnceWithAQuotedExecutable) {
  testing::TempDir dir;
  std::filesystem::path exe = "/opt/My Apps/quor$vil\\bin/quorvil";
  auto text = desktop_entry_text(exe, {"quorvil"});
  EXPECT_NE(text.find("Exec=\"/opt/My Apps/quor\\\\$vil\\\\\\\\bin/quorvil\" %u\n"), std::string::npos) << text;
  EXPECT_NE(text.find("MimeType=x-scheme-handler/quorvil;\n"), std::string::npos);

  auto folder = dir.path() / "applications";
  EXPECT_EQ(install_desktop_entry(folder, exe, {"quorvil"}).value(), true);
  EXPECT_EQ(testing::read_file(folder / kDesktopEntryName), text);
  EXPECT_EQ(install_desktop_entry(folder, exe, {"quorvil"}).value(), false);
  EXPECT_EQ(install_desktop_entry(folder, "/usr/bin/quorvil", {"quorvil"}).value(), true);
}

}  // namespace
}  // namespace quorvil::shell
