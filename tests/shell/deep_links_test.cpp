/*
 * Follows the program's own links from both ends: picking them out of process arguments and
 * handing them to a listener, and registering the program with the desktop as their handler. The
 * registration tests write a desktop entry into a temporary folder and compare files byte for
 * byte. LinkHandlerTest goes further and asks gio, inside a private home, which application it
 * would start. Installation has two routes: refreshing the handler cache when the desktop's tool
 * is found, and otherwise editing the user's mimeapps.list. The last test covers that edit on
 * plain text.
 */
#include <gtest/gtest.h>

#include "core/process.h"
#include "shell/deep_links.h"
#include "shell/desktop_entry.h"
#include "shell/mimeapps_list.h"
#include "support/scoped_env.h"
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

  // The three links of the launch arguments stay readable through current(). They are not replayed
  // to a listener that is added later, which is why payloads holds nothing from them at the end.
  DeepLinks links;
  links.set_schemes({"quorvil"});
  links.set_launch_arguments(args);
  EXPECT_EQ(links.current().value().size(), 3u);
  std::vector<std::string> payloads;
  links.listen([&](const std::string& payload) { payloads.push_back(payload); });
  // Arguments without a link send no event. The next call sends one payload for the whole argument
  // list: a JSON array with the quote escaped and the https address left out.
  links.receive_arguments({"/usr/bin/quorvil"});
  links.receive_arguments({"/usr/bin/quorvil", "quorvil://share/a\"b", "https://x"});
  EXPECT_EQ(payloads, (std::vector<std::string>{R"(["quorvil://share/a\"b"])"}));
}

TEST(DesktopEntryTest, RegistersTheSchemeHandlerOnceWithAQuotedExecutable) {
  testing::TempDir dir;
  // The path holds a space, a dollar sign and a backslash, the characters that make quoting in an
  // Exec line necessary.
  std::filesystem::path exe = "/opt/My Apps/quor$vil\\bin/quorvil";
  auto text = desktop_entry_text(exe, {"quorvil"});
  // Two layers of escaping add up: quoting puts a backslash before "$" and "\", then the entry's
  // string format doubles each backslash. In the file itself the dollar sign follows two
  // backslashes, and the single backslash of the path has become four.
  EXPECT_NE(text.find("Exec=\"/opt/My Apps/quor\\\\$vil\\\\\\\\bin/quorvil\" %u\n"), std::string::npos) << text;
  EXPECT_NE(text.find("MimeType=x-scheme-handler/quorvil;\n"), std::string::npos);

  auto folder = dir.path() / "applications";
  auto list = dir.path() / "config" / "mimeapps.list";
  // The answer tells whether the entry changed: true for the first write, false when the same text
  // is already there, and true again when the executable moves to another path.
  EXPECT_EQ(install_desktop_entry(folder, exe, {"quorvil"}, list).value(), true);
  EXPECT_EQ(testing::read_file(folder / kDesktopEntryName), text);
  EXPECT_EQ(install_desktop_entry(folder, exe, {"quorvil"}, list).value(), false);
  EXPECT_EQ(install_desktop_entry(folder, "/usr/bin/quorvil", {"quorvil"}, list).value(), true);
}

// A private home in which the desktop's own lookup (gio) tells which application opens
// "quorvil:" links.
class LinkHandlerTest : public ::testing::Test {
 protected:
  // This path and the next must agree with the XDG folders that default_handler() gives to gio, or
  // gio would look where nothing was installed.
  std::filesystem::path applications() const { return m_home.path() / "data" / "applications"; }
  std::filesystem::path mimeapps_list() const { return m_home.path() / "config" / "mimeapps.list"; }
  // The desktop skips an entry whose program does not exist.
  std::filesystem::path program() const {
    auto path = m_home.path() / "bin" / "quorvil";
    // The stub is created on first use and reused afterwards, so calling program() repeatedly
    // gives the same path. It needs the execute permission to count as a program.
    if (!std::filesystem::exists(path)) {
      std::filesystem::create_directories(path.parent_path());
      testing::write_file(path, "#!/bin/sh\n");
      std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    return path;
  }

  std::string default_handler() const {
    auto gio = core::find_program("gio");
    // Problems come back as text rather than as a test failure, so they show up in the message of
    // the assertion that compares the answer.
    if (!gio) return "gio is not installed";
    const auto& home = m_home.path();
    // Each folder gio consults lies below the private home. The "system" folder is never created,
    // so handlers installed on the machine cannot influence the answer, and the fixed locale keeps
    // the wording that the tests compare.
    auto run = core::run_process({.argv = {gio->string(), "mime", "x-scheme-handler/quorvil"},
                                  .env = {{"HOME", home.string()},
                                          {"XDG_DATA_HOME", (home / "data").string()},
                                          {"XDG_CONFIG_HOME", (home / "config").string()},
                                          {"XDG_DATA_DIRS", (home / "system").string()},
                                          {"XDG_CONFIG_DIRS", (home / "system").string()},
                                          {"XDG_CURRENT_DESKTOP", std::nullopt},
                                          {"LC_ALL", "C.UTF-8"}}},
                                 std::chrono::seconds(30));
    if (!run) return run.error().message;
    // Only the first line names the default; gio lists further associations below it. Without a
    // newline, find gives npos and substr keeps the whole text.
    auto line = run->out.substr(0, run->out.find('\n'));
    return line;
  }

  testing::TempDir m_home;
};

TEST_F(LinkHandlerTest, TheRefreshedHandlerCacheNamesTheEntryOnceInstalled) {
  ASSERT_TRUE(core::find_program("update-desktop-database")) << "desktop-file-utils is not installed";
  // Establishes that nothing handles the links beforehand, so the later answer can only come from
  // the installation.
  EXPECT_EQ(default_handler().find("Default application"), std::string::npos) << default_handler();
  ASSERT_EQ(install_desktop_entry(applications(), program(), {"quorvil"}, mimeapps_list()).value(), true);
  // The refresh is over when the installation answers.
  EXPECT_TRUE(std::filesystem::exists(applications() / "mimeinfo.cache"));
  const std::string handler = default_handler();
  // The middle of the line quotes the content type, so only its beginning and the entry name at
  // its end are compared.
  EXPECT_TRUE(handler.starts_with("Default application") && handler.ends_with(": quorvil.desktop")) << handler;
  // When the cache route works, the user's own list is not even created.
  EXPECT_FALSE(std::filesystem::exists(mimeapps_list()));
}

TEST_F(LinkHandlerTest, WithoutTheCacheToolTheEntryBecomesTheDefaultBesideTheUsersOwn) {
  // The user's list exists beforehand with choices of its own, which must survive the edit.
  std::filesystem::create_directories(mimeapps_list().parent_path());
  testing::write_file(mimeapps_list(),
                      "[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\nimage/png=eog.desktop;\n");
  {
    // An empty folder as PATH hides update-desktop-database from the installation. The block ends
    // before default_handler() runs, because that needs the real PATH again to find gio.
    testing::TempDir empty;
    testing::ScopedEnv path("PATH", empty.path().string());
    ASSERT_EQ(install_desktop_entry(applications(), program(), {"quorvil"}, mimeapps_list()).value(), true);
  }
  EXPECT_FALSE(std::filesystem::exists(applications() / "mimeinfo.cache"));
  // The new line joins the end of the existing section, before the blank line that separates it
  // from the next one.
  EXPECT_EQ(testing::read_file(mimeapps_list()),
            "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/quorvil=quorvil.desktop\n\n"
            "[Added Associations]\nimage/png=eog.desktop;\n");
  const std::string handler = default_handler();
  EXPECT_TRUE(handler.starts_with("Default application") && handler.ends_with(": quorvil.desktop")) << handler;
}

// The cases cover an empty file, a missing section, an existing default and a key in another
// section. A missing section is appended after the unfinished last line is closed and a blank line
// added. An old default is replaced in place even with spaces around "=", and the same key under
// Removed Associations stays as it was.
TEST(MimeappsListTest, TheDefaultIsSetWithoutTouchingOtherLines) {
  const std::string_view type = "x-scheme-handler/quorvil";
  struct Case {
    std::string_view text, expected;
  } cases[] = {
      {"", "[Default Applications]\nx-scheme-handler/quorvil=quorvil.desktop\n"},
      {"[Added Associations]\na/b=x.desktop;",
       "[Added Associations]\na/b=x.desktop;\n\n[Default Applications]\nx-scheme-handler/quorvil=quorvil.desktop\n"},
      {"[Default Applications]\nx-scheme-handler/quorvil = old.desktop\na/b=x.desktop\n",
       "[Default Applications]\nx-scheme-handler/quorvil=quorvil.desktop\na/b=x.desktop\n"},
      {"# mine\n[Default Applications]\na/b=x.desktop\n\n[Removed Associations]\nx-scheme-handler/quorvil=y.desktop\n",
       "# mine\n[Default Applications]\na/b=x.desktop\nx-scheme-handler/quorvil=quorvil.desktop\n\n"
       "[Removed Associations]\nx-scheme-handler/quorvil=y.desktop\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_default_application(c.text, type, "quorvil.desktop"), c.expected) << c.text;
}

}  // namespace
}  // namespace quorvil::shell
