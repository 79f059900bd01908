// The account steps in a real start: a sign-in token left under the earlier service name is
// moved and restored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "core/json.h"
#include "core/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <nlohmann/json.hpp>

namespace quorvil::app {
namespace {

using namespace std::chrono_literals;

TEST(StartupAccountTest, AnEarlierTokenIsMovedAndRestoredAtStart) {
  testing::TempDir home;
  auto support = home / "data/Quorvil";
  std::filesystem::create_directories(support);
  testing::write_file(support / "secrets.json", R"({"com.velterand.desktop": {"desktop_login_token": "tok"}})");
  auto child = core::ChildProcess::spawn({.argv = {QUORVIL_BINARY},
                                          .env = {{"HOME", home.path().string()},
                                                  {"XDG_DATA_HOME", (home / "data").string()},
                                                  {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"},
                                                  {"SPDLOG_LEVEL", std::nullopt}},
                                          .pipe_stdout = true});
  ASSERT_TRUE(child) << child.error().message;
  ::fcntl(child->stdout_fd(), F_SETFL, O_NONBLOCK);
  std::string out;
  auto drain = [&] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(child->stdout_fd(), buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  };
  EXPECT_TRUE(testing::wait_until([&] {
    drain();
    return out.find("[auth] restored signed-in auth state from keyring at startup") != std::string::npos;
  })) << out;
  // Routing through the product server with the sign-in token: no local scope.
  EXPECT_EQ(out.find("[auth] dev bypass active"), std::string::npos);
  auto secrets = core::read_json_file(support / "secrets.json");
  ASSERT_TRUE(secrets);
  EXPECT_EQ(*secrets, core::Json::parse(R"({"com.quorvil.desktop": {"desktop_login_token": "tok"}})"));
  // Outside developer mode the defaults hold speech and routing settings: nothing to migrate,
  // and loading never writes the file.
  EXPECT_FALSE(std::filesystem::exists(support / "config.json"));
  child->signal(SIGTERM);
  auto status = child->wait_for(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

}  // namespace
}  // namespace quorvil::app
