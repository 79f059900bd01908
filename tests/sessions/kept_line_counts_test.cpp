// A kept transcript line count is given back only for the very file it was counted from, and
// only once that file had settled when it was counted.
#include "sessions/kept_line_counts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quorvil::sessions {
namespace {

struct stat counted_file() {
  struct stat status{};
  status.st_dev = 2049;
  status.st_ino = 77;
  status.st_size = 4096;
  status.st_mtim = {1'700'000'000, 250};
  status.st_ctim = {1'700'000'000, 500};
  return status;
}

TEST(KeptLineCountsTest, OnlyTheSameSettledFileGivesItsKeptCount) {
  const std::filesystem::path path = "/meetings/m/data/realtime_transcript.json";
  const timespec settled = {1'700'000'003, 501};
  struct Case {
    const char* name;
    std::function<void(struct stat&)> change;
    bool found;
  };
  const std::vector<Case> cases = {
      {"the same file", [](struct stat&) {}, true},
      {"another device", [](struct stat& s) { s.st_dev += 1; }, false},
      {"another inode", [](struct stat& s) { s.st_ino += 1; }, false},
      {"another size", [](struct stat& s) { s.st_size -= 1; }, false},
      {"modified a nanosecond later", [](struct stat& s) { s.st_mtim.tv_nsec += 1; }, false},
      {"changed a second later", [](struct stat& s) { s.st_ctim.tv_sec += 1; }, false},
  };
  for (const auto& c : cases) {
    KeptLineCounts kept;
    kept.keep(path, counted_file(), 12, settled);
    struct stat now = counted_file();
    c.change(now);
    EXPECT_EQ(kept.find(path, now), c.found ? std::optional<std::size_t>(12) : std::nullopt) << c.name;
    EXPECT_EQ(kept.find("/meetings/other/data/realtime_transcript.json", counted_file()), std::nullopt) << c.name;
  }
}

// A file looked at within three seconds of its last change may change again within the same
// tick of its times: its count is not kept, and one kept before for the path is let go.
TEST(KeptLineCountsTest, AFileChangedJustBeforeIsNotKept) {
  const std::filesystem::path path = "/meetings/m/data/transcript.json";
  KeptLineCounts kept;
  kept.keep(path, counted_file(), 5, {1'700'000'003, 499});
  EXPECT_EQ(kept.find(path, counted_file()), std::nullopt);
  kept.keep(path, counted_file(), 5, {1'700'000'003, 500});
  EXPECT_EQ(kept.find(path, counted_file()), 5u);
  kept.keep(path, counted_file(), 6, {1'700'000'001, 0});
  EXPECT_EQ(kept.find(path, counted_file()), std::nullopt);
}

}  // namespace
}  // namespace quorvil::sessions
