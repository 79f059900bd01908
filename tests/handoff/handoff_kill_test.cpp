// Preparations of a package with a 50 MB file killed at random moments: after every kill each
// package folder is whole (every file the manifest lists has its digest) and the next
// preparation removes the staging folder the killed one left. QUORVIL_HANDOFF_KILLS sets the
// number of kills (20 by default; tests/tools/handoff-kill-loop runs 200).
#include <gtest/gtest.h>

#include <unistd.h>

#include <random>

#include <nlohmann/json.hpp>

#include "core/sha256.h"
#include "handoff/handoff_meeting.h"
#include "handoff/handoff_package.h"
#include "support/child_output.h"

namespace quorvil::handoff {
namespace {

namespace fs = std::filesystem;

class HandoffKillTest : public HandoffMeetingTest {
 protected:
  void SetUp() override {
    sharing_commands::ShareableMeeting meeting;
    seed(meeting);
    m_contents.meeting_name = meeting.name;
    m_contents.brief = "# brief\n";
    m_contents.package_files.push_back({"files/0123456789abcdef-large.bin", std::string(50'000'000, 'x')});
    m_contents.package_files.back().bytes.replace(0, 5, "first");
  }
  core::Result<PreparedHandoff> prepare() { return write_handoff_package(root, m_id, m_contents, core::now_utc()); }

  [[noreturn]] void preparer_loop(int fd) {
    for (;;) {
      const char mark = '+';
      if (::write(fd, &mark, 1) != 1) ::_exit(3);
      if (!prepare()) ::_exit(2);
    }
  }

  // Every package folder checked and then removed, so that the loop's folders stay few; the
  // number of staging folders left.
  int check_and_clear(int round) {
    int staging = 0;
    for (const auto& entry : fs::directory_iterator(meeting_dir() / "handoffs")) {
      const auto name = entry.path().filename().string();
      if (name.starts_with(".")) {
        EXPECT_TRUE(name.starts_with(kStagingPrefix)) << name;
        ++staging;
        continue;
      }
      const auto manifest = nlohmann::json::parse(testing::read_file(entry.path() / "handoff.json"), nullptr, false);
      EXPECT_TRUE(manifest.is_object() && manifest["files"].size() == 1) << name << " (round " << round << ")";
      if (!manifest.is_object()) continue;
      for (const auto& file : manifest["files"]) {
        EXPECT_EQ(core::sha256_hex(testing::read_file(entry.path() / file["path"].get<std::string>())), m_digest)
            << name << " (round " << round << ")";
      }
      EXPECT_EQ(testing::read_file(entry.path() / "brief.md"), m_contents.brief);
      fs::remove_all(entry.path());
    }
    return staging;
  }

  HandoffContents m_contents;
  std::string m_digest;
};

TEST_F(HandoffKillTest, AfterEveryKillEachPackageIsWholeOrAbsentAndTheNextPreparationClearsTheStaging) {
  const int kills = testing::kill_count("QUORVIL_HANDOFF_KILLS", 20);
  m_digest = core::sha256_hex(m_contents.package_files.front().bytes);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(prepare());
  const auto one = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  check_and_clear(-1);
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<std::int64_t> delay_us(0, one.count() * 5 / 4);
  int left_staging = 0;
  for (int round = 0; round < kills; ++round) {
    ASSERT_TRUE(testing::kill_forked_after_steps(1, [this](int fd) { preparer_loop(fd); },
                                                 std::chrono::microseconds(delay_us(random))))
        << "the preparer never started (round " << round << ")";
    left_staging += check_and_clear(round);
    ASSERT_TRUE(prepare()) << "round " << round;
    EXPECT_EQ(check_and_clear(round), 0) << "round " << round;
    if (::testing::Test::HasFatalFailure()) return;
  }
  std::printf("[handoff-kill] %d kills, %d left a staging folder, one preparation %lld ms\n", kills, left_staging,
              static_cast<long long>(one.count() / 1000));
}

}  // namespace
}  // namespace quorvil::handoff
