// The real program launched while another process holds its single instance and cannot take
// the launch: it says why and ends with a failure, and its private home, with the meeting the
// running one records, is left exactly as it was.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ostream>

#include "core/process.h"
#include "shell/single_instance.h"
#include "storage/session_record.h"
#include "storage/storage_root.h"
#include "support/temp_dir.h"

namespace quorvil::app {
namespace {

using namespace std::chrono_literals;

enum class Holder {
  Listening,  // holds the lock and listens, but takes no connection: a stopped program
  NoSocket,   // holds the lock and has no socket
  Answering,  // takes every launch it can read
};

struct Case {
  std::string_view name;
  Holder holder;
  std::size_t argument_bytes;  // the launch's arguments after the program's path, in all
  std::string_view message;    // the line on standard error
};

constexpr std::string_view kDidNotAnswer =
    "[single-instance] Quorvil is already running but did not answer; close it, or wait until it answers and "
    "start Quorvil again\n";
constexpr std::string_view kTooLong =
    "[single-instance] Quorvil is already running and cannot take arguments this long (more than 1 MiB); "
    "pass shorter ones\n";

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class SecondLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(run());
    std::filesystem::permissions(run(), std::filesystem::perms::owner_all);
    // Developer mode: the local account, whose meetings a start reconciles with no sign-in.
    testing::write_file(key_file(), "dev_mode = true\n");
    // The meeting the running program records, as the store holds it meanwhile.
    storage::SessionMetadata record;
    record.id = record.name = "live";
    record.state = storage::SessionState::Recording;
    record.created_at = record.updated_at = "2026-01-01T00:00:00+00:00";
    record.meeting = storage::MeetingMetadata{"live", record.created_at, record.created_at, std::nullopt};
    auto meetings = home / "data/Quorvil/sessions/u0";
    std::filesystem::create_directories(meetings / "live");
    ASSERT_TRUE(storage::save_session_metadata(storage::StorageRoot::fixed(meetings), record));
  }

  void TearDown() override {
    if (m_lock >= 0) ::close(m_lock);
    if (m_socket >= 0) ::close(m_socket);
  }

  std::filesystem::path run() { return home / "run"; }
  std::filesystem::path key_file() { return home / "data/Quorvil/api_keys.toml"; }

  // Takes the single instance as `holder` does.
  void hold(Holder holder) {
    if (holder == Holder::Answering) {
      auto claim = shell::SingleInstance::claim(run(), "quorvil", {{"holder"}, "/"},
                                                [this](shell::LaunchArguments) { ++m_launches; });
      ASSERT_TRUE(claim && claim->primary);
      m_instance = std::move(claim->primary);
      return;
    }
    m_lock = ::open((run() / "quorvil.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(m_lock, LOCK_EX | LOCK_NB), 0);
    if (holder == Holder::NoSocket) return;
    m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (run() / "quorvil.sock").c_str());
    ASSERT_EQ(::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(m_socket, 8), 0);
  }

  core::Result<core::ProcessOutput> launch(std::size_t argument_bytes) {
    std::vector<std::string> argv = {QUORVIL_BINARY};
    // execve takes no argument over 128 KiB.
    constexpr std::size_t kPiece = 96 * 1024;
    for (std::size_t left = argument_bytes; left > 0; left -= std::min(left, kPiece)) {
      argv.emplace_back(std::min(left, kPiece), 'a');
    }
    return core::run_process_bounded({.argv = argv,
                                      .env = {{"HOME", home.path().string()},
                                              {"XDG_DATA_HOME", (home / "data").string()},
                                              {"XDG_CONFIG_HOME", (home / "config").string()},
                                              {"XDG_CACHE_HOME", (home / "cache").string()},
                                              {"XDG_RUNTIME_DIR", run().string()},
                                              {"DISPLAY", std::nullopt},
                                              {"WAYLAND_DISPLAY", std::nullopt},
                                              {"QUORVIL_API_KEYS_FILE", key_file().string()},
                                              {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"},
                                              {"SPDLOG_LEVEL", std::nullopt}}},
                                     120s);
  }

  testing::TempDir home;
  std::atomic<int> m_launches{0};

 private:
  int m_lock = -1;
  int m_socket = -1;
  std::unique_ptr<shell::SingleInstance> m_instance;
};

class SecondLaunchCases : public SecondLaunchTest, public ::testing::WithParamInterface<Case> {};

TEST_P(SecondLaunchCases, EndsWithItsReasonAndWritesNothing) {
  const Case& c = GetParam();
  hold(c.holder);
  const auto before = testing::folder_entries(home.path());
  auto second = launch(c.argument_bytes);
  ASSERT_TRUE(second) << second.error().message;
  ASSERT_FALSE(second->timed_out) << "it went on as a second program:\n" << second->out << second->err;
  EXPECT_EQ(second->status.code, 1) << second->err;
  EXPECT_NE(second->err.find(c.message), std::string::npos) << second->err;
  EXPECT_EQ(testing::folder_entries(home.path()), before);
  EXPECT_EQ(m_launches.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, SecondLaunchCases,
    ::testing::Values(Case{"TheHolderDoesNotAnswer", Holder::Listening, 0, kDidNotAnswer},
                      Case{"TheHolderHasNoSocket", Holder::NoSocket, 0, kDidNotAnswer},
                      // About 1.5 MiB: over the hand-over's limit, under execve's 2 MiB in all.
                      Case{"ArgumentsOverTheHandOverLimit", Holder::Answering, 1536 * 1024, kTooLong}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvil::app
