// Handing files to the desktop: the opener's verdict, and showing a file selected through the
// file manager interface on a private session bus.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "core/json.h"
#include "core/process.h"
#include "platform/desktop_open/desktop_open.h"
#include "platform/desktop_open/file_manager_bus.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::platform {
namespace {

using namespace std::chrono_literals;

// A file that is missing, empty or only half written gives an empty array instead of an exception,
// so a caller can poll the size while the peer is still writing.
core::Json read_calls(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = core::Json::parse(text.str(), nullptr, false);
  return parsed.is_discarded() ? core::Json::array() : parsed;
}

// Escaping works on bytes, not letters: the é is two bytes in UTF-8 and becomes %C3%A9, while the
// slashes between folders stay as they are.
TEST(DesktopOpenTest, FileUrisEscapeEverythingButPlainCharacters) {
  EXPECT_EQ(file_uri("/home/a b/Réunion #1.md"), "file:///home/a%20b/R%C3%A9union%20%231.md");
  EXPECT_EQ(file_uri("/x/plain-name_1.~md"), "file:///x/plain-name_1.~md");
}

// Every caller's opener: the verdict as a text, and the opener's standard streams on /dev/null
// (an application it starts may outlive the wait and must not hold the caller's).
TEST(DesktopOpenTest, TheOpenersVerdict) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  // $$ is the script's own process id even inside $(...), so the links read are those of the
  // opener and not of the substitution, whose output is a pipe.
  testing::write_file(dir.path() / "bin" / "xdg-open",
                      "#!/bin/sh\necho $(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2) > \"$STUB_LOG\"\n"
                      "echo 'no application' >&2\nexit \"$STUB_STATUS\"\n");
  ::chmod((dir.path() / "bin" / "xdg-open").c_str(), 0755);
  env.set("STUB_LOG", (dir.path() / "streams").string());
  // The stub's folder comes first to win over an installed xdg-open; the system folders follow
  // because the script needs readlink.
  const std::string stub = (dir.path() / "bin").string() + ":/usr/bin:/bin";
  // Search path, the stub's exit status and the expected error, empty for success. The last path
  // names a folder that does not exist, so its status is never used.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {stub, "0", ""},
      {stub, "3", "xdg-open exited with status 3"},
      {(dir.path() / "none").string(), "0", "xdg-open was not found on PATH"},
  };
  for (const auto& [search_path, status, error] : cases) {
    SCOPED_TRACE(search_path + " " + status);
    env.set("PATH", search_path);
    env.set("STUB_STATUS", status);
    auto opened = open_with_default_application(dir.path() / "file.md");
    EXPECT_EQ(opened ? "" : opened.error().message, error);
  }
  // The stub overwrites its log at each run, so one line is left, written by the run that exited
  // with 3.
  EXPECT_EQ(testing::read_file(dir.path() / "streams"), "/dev/null /dev/null /dev/null\n");
}

// Runs inside dbus-run-session with the fake file manager (see the test below).
TEST(FileManagerDbusChild, ShowItemsCarriesTheFilesUri) {
  const char* record = std::getenv("QV_FILE_MANAGER_RECORD");
  if (!record) GTEST_SKIP() << "runs only inside the private bus";
  // The peer starts in the background, so its first entry is awaited before the call; that entry
  // is calls[0] and the request is calls[1].
  ASSERT_TRUE(testing::wait_until([&] { return read_calls(record).size() >= 1; }, 20s));
  show_in_file_manager("/tmp/some folder/Weekly.md");
  const auto calls = read_calls(record);
  ASSERT_EQ(calls.size(), 2u) << calls.dump();
  EXPECT_EQ(calls[1]["call"], "ShowItems");
  EXPECT_EQ(calls[1]["uris"], core::Json::array({"file:///tmp/some%20folder/Weekly.md"}));
}

TEST(DesktopOpenTest, TheFileManagerOnTheSessionBusIsAskedToShowTheFile) {
  auto dbus = core::find_program("dbus-run-session");
  if (!dbus) GTEST_SKIP() << "dbus-run-session is not installed";
  testing::TempDir dir;
  const auto record = dir.path() / "calls.json";
  // /proc/<pid>/exe is this test binary, found through the parent, which stays alive while it
  // waits. The child's status is saved before the peer is killed, so the shell exits with the
  // test's result and not with that of kill.
  const std::string script = fmt::format(
      "/usr/bin/python3 {}/peers/file_manager_peer.py --record {} & peer=$!; "
      "/proc/{}/exe --gtest_filter=FileManagerDbusChild.*; status=$?; kill $peer; exit $status",
      QUORVIL_TEST_DIR, record.string(), ::getpid());
  auto child = core::ChildProcess::spawn({.argv = {dbus->string(), "--", "/bin/sh", "-c", script},
                                          .env = {{"QV_FILE_MANAGER_RECORD", record.string()}},
                                          .new_process_group = true});
  ASSERT_TRUE(child) << child.error().message;
  auto status = child->wait_for(60s);
  if (!status) status = child->terminate(2s);
  EXPECT_EQ(status->code, 0);
  // A skipped test also exits with 0, so the record is what proves that the child made its call.
  EXPECT_EQ(read_calls(record).size(), 2u);
}

}  // namespace
}  // namespace quorvil::platform
