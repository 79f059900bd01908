// A writer process killed at random points of its replacement loop never leaves a torn or
// empty file behind: every target holds one complete generation, old or new.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "storage/file_replace.h"
#include "support/temp_dir.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;

constexpr int kKills = 250;

std::string payload(std::uint64_t generation) {
  std::size_t size = 512 + (generation * 7919) % 48000;
  return "gen=" + std::to_string(generation) + ";" + std::string(size, static_cast<char>('a' + generation % 26)) +
         ";end";
}

// True when the content is exactly one generation's payload.
bool is_complete_generation(const std::string& content) {
  if (content.rfind("gen=", 0) != 0) return false;
  auto semicolon = content.find(';');
  if (semicolon == std::string::npos) return false;
  try {
    return content == payload(std::stoull(content.substr(4, semicolon - 4)));
  } catch (...) {
    return false;
  }
}

[[noreturn]] void writer_loop(const fs::path& dir, int progress_fd) {
  for (std::uint64_t generation = 1;; ++generation) {
    std::string content = payload(generation);
    bool ok = bool(storage::write_file_durable(dir / "durable.json", content)) &&
              bool(storage::publish_session_files({{dir / "summary.md", content}, {dir / "notes.json", content}}, dir));
    char mark = ok ? '+' : '!';
    if (::write(progress_fd, &mark, 1) != 1 || !ok) ::_exit(3);
  }
}

bool wait_for_first_write(int fd) {
  pollfd entry{fd, POLLIN, 0};
  if (::poll(&entry, 1, 10000) != 1) return false;
  char mark = 0;
  return ::read(fd, &mark, 1) == 1 && mark == '+';
}

TEST(DurableCrashTest, KilledWriterLeavesEveryFileOldOrNew) {
  testing::TempDir dir;
  for (const char* name : {"durable.json", "summary.md", "notes.json"}) testing::write_file(dir / name, payload(0));

  std::mt19937 random(std::random_device{}());
  // The kill lands anywhere within a few replacements after the first one finished.
  std::uniform_int_distribution<int> delay_us(0, 4000);
  int killed_mid_replacement = 0;

  for (int round = 0; round < kKills; ++round) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      writer_loop(dir.path(), pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    bool started = wait_for_first_write(pipe_fds[0]);
    // A random kill point, not a wait for work.
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipe_fds[0]);
    ASSERT_TRUE(started) << "the writer never finished a replacement (round " << round << ")";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own: " << status;

    for (const char* name : {"durable.json", "summary.md", "notes.json"}) {
      std::string content = testing::read_file(dir / name);
      ASSERT_FALSE(content.empty()) << name << " is empty after round " << round;
      ASSERT_TRUE(is_complete_generation(content)) << name << " is torn after round " << round;
    }
    // Temporary files left by the kill show that it landed inside a replacement.
    bool had_temp = false;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (entry.path().filename().string().rfind(".tmp", 0) == 0) {
        had_temp = true;
        fs::remove(entry.path());
      }
    }
    killed_mid_replacement += had_temp ? 1 : 0;
  }
  RecordProperty("kills", kKills);
  RecordProperty("killed_mid_replacement", killed_mid_replacement);
  std::printf("[durable-crash] %d kills, %d inside a replacement (temporary file left)\n", kKills,
              killed_mid_replacement);
  EXPECT_GT(killed_mid_replacement, 0) << "no kill landed inside a replacement";
}

}  // namespace
}  // namespace quorvil::sessions
