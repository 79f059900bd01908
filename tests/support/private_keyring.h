// A private session bus with its own unlocked GNOME Keyring, for the tests that need a real
// Secret Service: the test program runs again inside it with the tests of a filter.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/process.h"
#include "platform/secrets/linux/secret_service_store.h"
#include "support/wait.h"

namespace quorvil::testing {

// Inside that bus: the keyring's unlock returns before its secrets component has taken its
// name on the bus, so a test asks until the Secret Service answers (up to 30 s) instead of once.
inline bool secret_service_ready() {
  return wait_until([] { return platform::secret_service_answers(); }, std::chrono::seconds(30));
}

inline bool private_keyring_available() {
  return core::find_program("dbus-run-session") && core::find_program("gnome-keyring-daemon");
}

// Runs this test program with `--gtest_filter=<child_filter>` inside a new private bus and
// keyring whose home is `home`, `runs` times in turn (each after the last one passed), with
// `env` added, and answers the last run's exit status (-1 when it could not start).
inline int run_in_private_keyring(const std::filesystem::path& home, std::string_view child_filter,
                                  std::vector<std::pair<std::string, std::optional<std::string>>> env, int runs = 1,
                                  std::chrono::seconds limit = std::chrono::seconds(60)) {
  const std::string child = fmt::format("/proc/{}/exe --gtest_filter={}", ::getpid(), child_filter);
  std::string script = "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1";
  for (int run = 1; run < runs; ++run) script += " && " + child;
  script += " && exec " + child;
  std::filesystem::create_directories(home / "run");
  env.insert(env.begin(), {{"HOME", home.string()},
                           {"XDG_RUNTIME_DIR", (home / "run").string()},
                           {"XDG_DATA_HOME", (home / "data").string()},
                           {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}});
  auto dbus = core::find_program("dbus-run-session");
  if (!dbus) return -1;
  auto spawned = core::ChildProcess::spawn(
      {.argv = {dbus->string(), "--", "/bin/sh", "-c", script}, .env = std::move(env), .new_process_group = true});
  if (!spawned) {
    ADD_FAILURE() << spawned.error().message;
    return -1;
  }
  auto status = spawned->wait_for(limit);
  if (!status) status = spawned->terminate(std::chrono::seconds(2));
  return status->code;
}

}  // namespace quorvil::testing
