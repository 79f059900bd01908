// Opening a prepared hand-off with the desktop's own handlers (GIO), in a private XDG home on a
// private session bus: the handlers' entries decide availability, an entry's program is started
// with the link, and a D-Bus activatable entry is asked over the bus by a fake application.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/json.h"
#include "core/net/url.h"
#include "core/process.h"
#include "handoff/handoff_destinations.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "handoff/prepared_handoff.h"

namespace quorvil::handoff {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Set by the parent test for the child it runs on the private bus.
const char* desktop_home() { return std::getenv("QV_HANDOFF_DESKTOP_HOME"); }

// A record that is not there yet, or cannot be read, counts as no calls, which lets the bus test
// poll this before the peer has written anything.
core::Json recorded_calls(const fs::path& path) {
  auto calls = core::read_json_file(path);
  return calls ? *calls : core::Json::array();
}

// These tests use the platform's real desktop applications in place of the fake. They are meant to
// be run by HandoffDesktopTest below, which starts this same program again inside the prepared
// environment.
class HandoffDesktopChild : public PreparedHandoffTest {
 protected:
  HandoffDesktopChild() : PreparedHandoffTest(platform::make_desktop_apps()) {}
  void SetUp() override {
    // In an ordinary run of the whole program the variable is unset, and the tests are skipped
    // before they can touch the user's own desktop.
    if (!desktop_home()) GTEST_SKIP() << "runs only inside the private desktop";
  }
  // Usable only after SetUp has let the test through: a path must not be built from a null
  // pointer.
  fs::path home() const { return desktop_home(); }
  // Points the Claude destination at one of the test's schemes and says which desktop entry is
  // expected to handle it; nullopt would expect none.
  void reach(const std::string& scheme, std::optional<std::string> entry) {
    desktop->settings = {.chatgpt_url = "chatgpt:", .claude_url = scheme + ":", .claude_app_id = std::move(entry)};
  }
  std::string url_of(const std::string& scheme, const fs::path& folder) const {
    // The folder is put in canonical form first, so the comparison holds even when the temporary
    // folder is reached through a symbolic link.
    return scheme + ":?folder=" + core::net::form_urlencode(fs::canonical(folder).string()) +
           "&q=" + core::net::form_urlencode(kHandoffPrompt);
  }
};

TEST_F(HandoffDesktopChild, TheDesktopsHandlersDecideWhichAgentIsAvailable) {
  struct Case {
    HandoffSettings settings;
    std::string chatgpt, claude;  // the reasons, "" when available
  };
  // The rows go from no handlers, through a working one, to a handler whose entry is not the
  // expected one, then a program that does not exist and one without execute permission. ChatGPT
  // has no expected entry in the settings, so even the working handler leaves it at
  // "differentApp".
  const std::vector<Case> cases = {
      {{}, "notInstalled", "notInstalled"},
      {{"qvagent-ok:", "qvagent-ok:", "agent-ok.desktop"}, "differentApp", ""},
      {{"chatgpt:", "qvagent-ok:", "other.desktop"}, "notInstalled", "differentApp"},
      {{"chatgpt:", "qvagent-missing:", "agent-missing.desktop"}, "notInstalled", "notInstalled"},
      {{"chatgpt:", "qvagent-plain:", "agent-plain.desktop"}, "notInstalled", "notInstalled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings.claude_url + " " + c.settings.claude_app_id.value_or("-"));
    desktop->settings = c.settings;
    const auto list = call("get_agent_handoff_availability");
    ASSERT_EQ(list.size(), 2u) << list.dump();
    EXPECT_EQ(list[0]["id"], "chatgpt");
    EXPECT_EQ(list[1]["id"], "claude");
    // A null reason means available; it is turned into an empty string to match the table.
    EXPECT_EQ(list[0]["reason"].is_null() ? "" : list[0]["reason"].get<std::string>(), c.chatgpt);
    EXPECT_EQ(list[1]["reason"].is_null() ? "" : list[1]["reason"].get<std::string>(), c.claude);
    EXPECT_EQ(list[1]["available"], c.claude.empty());
  }
}

TEST_F(HandoffDesktopChild, TheAgentsProgramIsStartedWithTheFolderAndThePrompt) {
  const auto package = prepare();
  reach("qvagent-ok", "agent-ok.desktop");
  ASSERT_TRUE(call("open_agent_handoff", open_args(package.handoff_id, "claude")).is_null());
  const auto launched = home() / "launched";
  // The command's answer says that the launch was accepted, not that the program has finished, so
  // its output has to be waited for. The script renames a finished file to this name, so once it
  // exists its text is complete.
  ASSERT_TRUE(testing::wait_until([&] { return fs::exists(launched); }, 60s));
  EXPECT_EQ(testing::read_file(launched), url_of("qvagent-ok", package.directory));
}

TEST_F(HandoffDesktopChild, ABusActivatedAgentIsAskedToOpenTheLinkAndItsRefusalReported) {
  const auto package = prepare();
  const auto record = home() / "bus-calls.json";
  // The peer is started in the background beside these tests. Its first record, written before any
  // link is opened, shows that it is running; opening earlier could find no application on the
  // bus.
  ASSERT_TRUE(testing::wait_until([&] { return !recorded_calls(record).empty(); }, 60s));
  reach("qvagent-bus", "org.example.AgentBus.desktop");
  EXPECT_TRUE(call("open_agent_handoff", open_args(package.handoff_id, "claude")).is_null());
  reach("qvagent-refuses", "org.example.AgentRefuses.desktop");
  EXPECT_EQ(rejection("open_agent_handoff", open_args(package.handoff_id, "claude")),
            "The desktop agent could not open the handoff");
  const auto calls = recorded_calls(record);
  // The peer's own first record, then one for each of the two opens. The refused call is recorded
  // as well, which shows that it reached the application and was turned down there.
  ASSERT_EQ(calls.size(), 3u) << calls.dump();
  EXPECT_EQ(calls[1], core::Json({{"call", "Open"},
                                  {"name", "org.example.AgentBus"},
                                  {"uris", {url_of("qvagent-bus", package.directory)}}}));
  EXPECT_EQ(calls[2]["name"], "org.example.AgentRefuses");
  // Both bus entries also name a program that leaves this file behind. Its absence shows that the
  // application was asked over the bus and the Exec line was not run.
  EXPECT_FALSE(fs::exists(home() / "bus-program-ran"));
}

// The private desktop: the entries and their programs. The
// entries sit in a system data folder and the choice is read as a system configuration folder:
// the store under test keeps its own XDG_DATA_HOME.
void write_desktop(const fs::path& home) {
  const auto bin = home / "bin";
  const auto entries = home / "system" / "applications";
  auto entry = [&](const std::string& id, const std::string& program, const std::string& scheme,
                   const std::string& extra = "") {
    // The %u in Exec is where the handler receives the link, and the MimeType line is what ties
    // the entry to its scheme.
    testing::write_file(entries / id, fmt::format("[Desktop Entry]\nType=Application\nName={}\nExec={} %u\n"
                                                  "MimeType=x-scheme-handler/{};\n{}",
                                                  id, (bin / program).string(), scheme, extra));
  };
  auto script = [&](const std::string& name, const std::string& body, mode_t mode) {
    testing::write_file(bin / name, "#!/bin/sh\n" + body);
    ::chmod((bin / name).c_str(), mode);
  };
  // The link is written under a temporary name and then moved, so the waiting test cannot read
  // half of it.
  script("agent-ok", fmt::format("printf '%s' \"$1\" > {0}/launched.tmp && mv {0}/launched.tmp {0}/launched\n",
                                 home.string()),
         0755);
  // Mode 0644 leaves the file without execute permission: the entry is valid but its program
  // cannot be started.
  script("agent-plain", "exit 0\n", 0644);
  script("agent-bus", fmt::format("touch {}/bus-program-ran\n", home.string()), 0755);
  entry("agent-ok.desktop", "agent-ok", "qvagent-ok");
  // No script of this name is written, so this entry points at a program that does not exist.
  entry("agent-missing.desktop", "agent-missing", "qvagent-missing");
  entry("agent-plain.desktop", "agent-plain", "qvagent-plain");
  entry("org.example.AgentBus.desktop", "agent-bus", "qvagent-bus", "DBusActivatable=true\n");
  entry("org.example.AgentRefuses.desktop", "agent-bus", "qvagent-refuses", "DBusActivatable=true\n");
  fs::create_directories(home / "config");
}

// `config_home` is where `gio mime` writes the choice; the child reads it as a system folder.
std::vector<std::pair<std::string, std::optional<std::string>>> desktop_env(const fs::path& home,
                                                                              const fs::path& config_home) {
  // XDG_CURRENT_DESKTOP is passed without a value because a desktop's name can bring in
  // preferences of its own, ahead of the plain mimeapps.list.
  return {{"XDG_DATA_HOME", (home / "data").string()},   {"XDG_CONFIG_HOME", config_home.string()},
          {"XDG_DATA_DIRS", (home / "system").string()}, {"XDG_CONFIG_DIRS", (home / "config").string()},
          {"XDG_CURRENT_DESKTOP", std::nullopt},         {"QV_HANDOFF_DESKTOP_HOME", home.string()}};
}

// Sets up the private desktop in order: entries and programs, the handler cache, the chosen
// default, and then a private session bus on which the HandoffDesktopChild tests run. The cache
// has to be built after the entries are written, since it is made from them.
TEST(HandoffDesktopTest, TheDesktopsHandlersTakeTheHandoff) {
  auto dbus = core::find_program("dbus-run-session");
  auto gio = core::find_program("gio");
  auto update = core::find_program("update-desktop-database");
  if (!dbus || !gio || !update) GTEST_SKIP() << "dbus-run-session, gio or update-desktop-database is not installed";
  testing::TempDir dir;
  const auto home = dir.path() / "desktop";
  write_desktop(home);
  // As a package's installation does: the entries' schemes into the folder's handler cache.
  auto cached = core::run_process({.argv = {update->string(), (home / "system" / "applications").string()}},
                                  std::chrono::milliseconds(60'000));
  ASSERT_TRUE(cached && cached->status.code == 0) << (cached ? cached->err : cached.error().message);
  // This run has home/config as the user's configuration folder, so the choice is written there.
  // The child gets home/user-config for that role and finds the choice through XDG_CONFIG_DIRS.
  auto chosen = core::run_process({.argv = {gio->string(), "mime", "x-scheme-handler/qvagent-ok", "agent-ok.desktop"},
                                   .env = desktop_env(home, home / "config")},
      std::chrono::milliseconds(60'000));
  ASSERT_TRUE(fs::exists(home / "config" / "mimeapps.list"));
  ASSERT_TRUE(chosen && chosen->status.code == 0) << (chosen ? chosen->err : chosen.error().message);
  // The path uses this process's own number, because /proc/self/exe would name whichever program
  // opened it. The test status is saved before the peer is killed, so that the kill's result does
  // not become the exit status.
  const std::string script = fmt::format(
      "/usr/bin/python3 {}/peers/desktop_application_peer.py --record {}/bus-calls.json "
      "--name org.example.AgentBus --refuse org.example.AgentRefuses & peer=$!; "
      "/proc/{}/exe --gtest_filter=HandoffDesktopChild.*; status=$?; kill $peer; exit $status",
      QUORVIL_TEST_DIR, home.string(), ::getpid());
  // The shell, the peer and the child tests get a process group of their own, apart from this test
  // program's.
  auto child = core::ChildProcess::spawn({.argv = {dbus->string(), "--", "/bin/sh", "-c", script},
                                          .env = desktop_env(home, home / "user-config"),
                                          .new_process_group = true});
  ASSERT_TRUE(child) << child.error().message;
  auto status = child->wait_for(120s);
  // A child still running after two minutes is ended, and the check below then judges the status
  // it ended with.
  if (!status) status = child->terminate(2s);
  EXPECT_EQ(status->code, 0);
  // Skipped tests also end with code 0, so this file is the proof that the launch test really ran
  // in the child.
  EXPECT_TRUE(fs::exists(home / "launched"));
}

}  // namespace
}  // namespace quorvil::handoff
