// Opening a prepared hand-off with the desktop's applications played by the fake: which
// destinations are available and why not, the package found by any form of its id and never
// in a staging or broken folder, the link handed to the agent app, the main thread's deadline,
// the launch's answers and the file manager through the desktop's opener.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>

#include "core/net/url.h"
#include "handoff/handoff_destinations.h"
#include "platform/desktop_open/fake/fake_desktop_apps.h"
#include "storage/account_switch_lock.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "handoff/prepared_handoff.h"

namespace quorvil::handoff {
namespace {

namespace fs = std::filesystem;
using platform::FakeDesktopApps;
using platform::SchemeHandler;

// Checks how a destination is judged available and what happens when a prepared package is opened,
// with FakeDesktopApps recording the launches. The first tests call the availability check and the
// settings parser directly. The HandoffOpenTest tests go through the commands: prepare() writes a
// package, and open_agent_handoff finds it by id and passes a link to the fake. The fake's answer
// can be set beforehand or held back, which lets the tests see failures and unfinished launches.
// Opening the folder takes another way, through xdg-open.
TEST(HandoffDestinationTest, EachHandlerGivesItsReason) {
  testing::TempDir dir;
  const auto plain = dir.path() / "plain";
  testing::write_file(plain, "#!/bin/sh\n");
  ::chmod(plain.c_str(), 0644);
  struct Case {
    std::optional<SchemeHandler> handler;  // for both schemes
    std::optional<std::string> expected_id;
    std::string chatgpt, claude;  // the reasons, "" when available
  };
  // Claude is available only when the handler's entry is the expected one and its program can be
  // run; a bare "sh" counts because it is found on the search path. An absent file, a file without
  // execute permission and a folder all give "notInstalled".
  const std::vector<Case> cases = {
      {std::nullopt, "agent.desktop", "notInstalled", "notInstalled"},
      {SchemeHandler{"agent.desktop", "/bin/sh"}, "agent.desktop", "differentApp", ""},
      {SchemeHandler{"agent.desktop", "sh"}, "agent.desktop", "differentApp", ""},
      {SchemeHandler{"agent.desktop", "/bin/sh"}, std::nullopt, "differentApp", "differentApp"},
      {SchemeHandler{"other.desktop", "/bin/sh"}, "agent.desktop", "differentApp", "differentApp"},
      {SchemeHandler{"", "/bin/sh"}, "agent.desktop", "differentApp", "differentApp"},
      {SchemeHandler{"agent.desktop", (dir.path() / "absent").string()}, "agent.desktop", "differentApp",
       "notInstalled"},
      {SchemeHandler{"agent.desktop", plain.string()}, "agent.desktop", "differentApp", "notInstalled"},
      {SchemeHandler{"agent.desktop", dir.path().string()}, "agent.desktop", "differentApp", "notInstalled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handler ? c.handler->entry_id + " " + c.handler->program : "no handler");
    FakeDesktopApps apps;
    if (c.handler) {
      apps.set_handler("chatgpt", *c.handler);
      apps.set_handler("claude", *c.handler);
    }
    // Only Claude's expected entry is set, so ChatGPT can at best reach "differentApp", even with
    // the same handler as Claude.
    const HandoffSettings settings{.claude_app_id = c.expected_id};
    const auto chatgpt = check_desktop_agent(apps, settings, "chatgpt");
    const auto claude = check_desktop_agent(apps, settings, "claude");
    EXPECT_EQ(chatgpt ? "" : chatgpt.error(), c.chatgpt);
    EXPECT_EQ(claude ? "" : claude.error(), c.claude);
  }
  // An unknown destination, and links that cannot name a handler.
  FakeDesktopApps apps;
  apps.set_handler("claude", {"agent.desktop", "/bin/sh"});
  EXPECT_EQ(check_desktop_agent(apps, {.claude_app_id = "agent.desktop"}, "folder").error(), "differentApp");
  // These lack a scheme with its colon, start it with a digit, have a blank in it, or already
  // carry a query or fragment. The folder and the prompt are added as the link's query, so the
  // configured part must come without one.
  for (std::string link : {"", "claude", "1claude:", "claude:?x=1", "claude:#top", "cl aude:"}) {
    SCOPED_TRACE(link);
    EXPECT_EQ(check_desktop_agent(apps, {.claude_url = link, .claude_app_id = "agent.desktop"}, "claude").error(),
              "differentApp");
  }
}

TEST(HandoffDestinationTest, TheKeyFilesTableNamesTheLinksAndTheExpectedEntry) {
  const auto chosen = parse_handoff_settings(
      "[handoff]\nchatgpt_url = \"gpt:\"\nclaude_url = \"agent:new\"\nclaude_app_id = \"agent.desktop\"\n");
  EXPECT_EQ(chosen.chatgpt_url, "gpt:");
  EXPECT_EQ(chosen.claude_url, "agent:new");
  EXPECT_EQ(chosen.claude_app_id, "agent.desktop");
  // An empty text, values of the wrong type and text that is not TOML all leave the defaults in
  // place instead of failing.
  for (const char* text : {"", "[handoff]\nclaude_url = 3\nclaude_app_id = true\n", "not = [toml"}) {
    SCOPED_TRACE(text);
    const auto kept = parse_handoff_settings(text);
    EXPECT_EQ(kept.chatgpt_url, "chatgpt:");
    EXPECT_EQ(kept.claude_url, "claude:");
    EXPECT_EQ(kept.claude_app_id, std::nullopt);
  }
}

class HandoffOpenTest : public PreparedHandoffTest {
 protected:
  // Only Claude gets a handler, so ChatGPT stays "notInstalled" in the tests of this class.
  HandoffOpenTest() : PreparedHandoffTest(std::make_shared<FakeDesktopApps>()) {
    apps().set_handler("claude", {"agent.desktop", "/bin/sh"});
    desktop->settings.claude_app_id = "agent.desktop";
  }
  // The cast holds because the constructor above hands the base class a FakeDesktopApps.
  FakeDesktopApps& apps() { return static_cast<FakeDesktopApps&>(*desktop->apps); }
  std::string expected_url(const fs::path& folder) const {
    return "claude:?folder=" + core::net::form_urlencode(folder.string()) +
           "&q=" + core::net::form_urlencode(kHandoffPrompt);
  }
};

TEST_F(HandoffOpenTest, AvailabilityListsBothAgentsWithTheirReasons) {
  EXPECT_EQ(call("get_agent_handoff_availability"),
            core::Json::parse(R"([{"id":"chatgpt","available":false,"reason":"notInstalled"},
                                  {"id":"claude","available":true,"reason":null}])"));
}

TEST_F(HandoffOpenTest, AnyFormOfTheIdOpensThePackageInTheAgentWithTheFolderAndThePrompt) {
  const auto package = prepare();
  ASSERT_FALSE(package.handoff_id.empty());
  std::string upper = package.handoff_id;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string digits = package.handoff_id;
  std::erase(digits, '-');
  // Upper case, no hyphens, braces and the URN prefix are all forms of one id, and all must lead
  // to the same folder.
  for (const auto& id : {upper, digits, "{" + package.handoff_id + "}", "urn:uuid:" + package.handoff_id}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(call("open_agent_handoff", open_args(id, "claude")).is_null());
  }
  const auto opened = apps().opened();
  ASSERT_EQ(opened.size(), 4u);
  // The meeting's name gives the folder its spaces: each one a "+" in the link.
  const auto url = expected_url(fs::canonical(package.directory));
  // The slashes of the folder are escaped too, so the path stays a single query value.
  EXPECT_NE(url.find("?folder=%2F"), std::string::npos);
  EXPECT_NE(url.find("Budget+review+-+"), std::string::npos);
  // Fixes the prompt's length, so a change to its text that alters the length has to be made here
  // as well.
  EXPECT_EQ(kHandoffPrompt.size(), 448u);
  for (const auto& open : opened) {
    EXPECT_EQ(open.entry_id, "agent.desktop");
    EXPECT_EQ(open.url, url);
  }
}

TEST_F(HandoffOpenTest, OnlyAPublishedPackageWithItsBriefAndManifestIsFound) {
  const auto package = prepare();
  // A well-formed id that belongs to no published package. The three folders below claim it or try
  // to, and each has one fault: a staging name, no brief, or a manifest that is not complete JSON.
  const std::string other = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
  const auto handoffs = package.directory.parent_path();
  const std::string manifest = R"({"handoffId": ")" + other + R"("})";
  for (const auto& [folder, brief, text] : std::vector<std::tuple<std::string, bool, std::string>>{
           {".preparing-abc", true, manifest}, {"no brief", false, manifest}, {"bad manifest", true, "{"}}) {
    testing::write_file(handoffs / folder / "handoff.json", text);
    if (brief) testing::write_file(handoffs / folder / "brief.md", "# Brief\n");
  }
  // A valid id without a usable package and a text that is not an id get different errors. One
  // digit too many is enough for the second.
  EXPECT_EQ(rejection("open_agent_handoff", open_args(other, "claude")), "Prepared handoff is unavailable");
  EXPECT_EQ(rejection("open_agent_handoff", open_args("not-a-handoff", "claude")), "Invalid handoff identifier");
  EXPECT_EQ(rejection("open_agent_handoff", open_args(package.handoff_id + "0", "claude")),
            "Invalid handoff identifier");
  EXPECT_TRUE(apps().opened().empty());
  // The broken folders beside it must not keep the real package from being found.
  EXPECT_TRUE(call("open_agent_handoff", open_args(package.handoff_id, "claude")).is_null());
  // Left until last, because without a signed-in account the same valid id is refused.
  storage::set_active_account_scope(std::nullopt);
  EXPECT_EQ(rejection("open_agent_handoff", open_args(package.handoff_id, "claude")),
            "Sign in to access meeting handoffs");
}

TEST_F(HandoffOpenTest, TheLaunchsAnswersAndAnUnavailableAgent) {
  const auto package = prepare();
  apps().set_answer(core::fail("no such application"));
  EXPECT_EQ(rejection("open_agent_handoff", open_args(package.handoff_id, "claude")),
            "The desktop agent could not open the handoff");
  // A launch whose answer is dropped; the open holds the account switch off meanwhile.
  apps().set_answer(std::nullopt);
  // invoke returns before the command is answered, which lets the test look at the state while the
  // launch is still open.
  auto pending = m_harness.invoke("open_agent_handoff", open_args(package.handoff_id, "claude"));
  // The refused launch above was recorded as well, so the second entry is the one now waiting.
  ASSERT_TRUE(testing::wait_until([&] { return apps().opened().size() == 2; }));
  // No write guard can be had while the open is under way, so the account cannot change under it;
  // once the answer has arrived, the guard is free again.
  EXPECT_FALSE(storage::try_acquire_account_switch_write_guard());
  // An answer of nullopt stands for a launch that ends without confirmation, which is reported
  // differently from a refusal.
  apps().answer_pending(std::nullopt);
  auto answer = pending.wait();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->error_text(), "Desktop handoff launch confirmation unavailable");
  EXPECT_TRUE(storage::try_acquire_account_switch_write_guard());
  for (const std::string destination : {"chatgpt", "elsewhere"}) {
    EXPECT_EQ(rejection("open_agent_handoff", open_args(package.handoff_id, destination)),
              "The selected desktop agent is not available for handoff");
  }
  // Still two: the unavailable destinations were turned away before anything was handed to the
  // desktop.
  EXPECT_EQ(apps().opened().size(), 2u);
}

TEST_F(HandoffOpenTest, AMainThreadHeldPastTheDeadlineTimesOutAndOpensNothingLater) {
  const auto package = prepare();
  desktop->deadline = std::chrono::milliseconds(50);
  std::promise<void> release;
  // A shared future can be copied into the closure, which keeps the main thread blocked until
  // release is set.
  auto held = release.get_future().share();
  ASSERT_TRUE(m_harness.shell().run_on_main_thread([held] { held.wait(); }));
  // The main thread is held for longer than the 50 ms deadline, so both commands that need it must
  // give up with the same message.
  EXPECT_EQ(rejection("open_agent_handoff", open_args(package.handoff_id, "claude")),
            "Desktop handoff timed out; retry the action");
  EXPECT_EQ(rejection("get_agent_handoff_availability", core::Json::object()),
            "Desktop handoff timed out; retry the action");
  release.set_value();
  // A marker queued behind whatever the timed-out calls left on the main thread. Waiting for it
  // gives a late launch its chance to show before the check that nothing was opened.
  std::promise<void> drained;
  ASSERT_TRUE(m_harness.shell().run_on_main_thread([&] { drained.set_value(); }));
  drained.get_future().wait();
  EXPECT_TRUE(apps().opened().empty());
}

TEST_F(HandoffOpenTest, TheFolderGoesToTheDesktopsOpener) {
  const auto package = prepare();
  const auto bin = dir() / "bin";
  testing::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$OPENED\"\nexit \"$STATUS\"\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  // The test's folder comes first, so its xdg-open is found before an installed one, while the
  // system folders still provide the shell.
  m_env.set("PATH", bin.string() + ":/usr/bin:/bin");
  m_env.set("OPENED", (dir() / "opened").string());
  m_env.set("STATUS", "0");
  EXPECT_TRUE(call("open_agent_handoff", open_args(package.handoff_id, "folder")).is_null());
  EXPECT_EQ(testing::read_file(dir() / "opened"), fs::canonical(package.directory).string());
  // Any status but 0 would do; 3 is chosen so that the number can be recognised in the message.
  m_env.set("STATUS", "3");
  EXPECT_EQ(rejection("open_agent_handoff", open_args(package.handoff_id, "folder")), "xdg-open exited with status 3");
  // The folder destination does not pass through the desktop applications object, so the fake has
  // recorded nothing.
  EXPECT_TRUE(apps().opened().empty());
}

}  // namespace
}  // namespace quorvil::handoff
