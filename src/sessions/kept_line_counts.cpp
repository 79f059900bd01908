/*
 * Remembers one line count per path and returns it as long as the file's identity is unchanged. A
 * caller asks with a fresh stat and, on a miss, counts the lines and hands in the result; one
 * mutex covers lookups and updates.
 */
#include "sessions/kept_line_counts.h"

namespace quorvil::sessions {
namespace {

constexpr std::int64_t kSettledNanoseconds = 3'000'000'000;

std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

std::optional<std::size_t> KeptLineCounts::find(const std::filesystem::path& path, const struct stat& status) const {
  std::lock_guard lock(m_mutex);
  auto found = m_counts.find(path.native());
  if (found == m_counts.end()) return std::nullopt;
  const Kept& kept = found->second;
  if (kept.device != status.st_dev || kept.inode != status.st_ino || kept.size != status.st_size ||
      !same_time(kept.modified, status.st_mtim) || !same_time(kept.changed, status.st_ctim)) {
    return std::nullopt;
  }
  return kept.count;
}

void KeptLineCounts::keep(const std::filesystem::path& path, const struct stat& status, std::size_t count,
                          const timespec& looked_at) {
  std::lock_guard lock(m_mutex);
  // With a change at 10.0 s, a look at 12.5 s is too early and one at 13.0 s is accepted. A change
  // time later than the look gives a negative difference and is turned down too. The older entry
  // is erased as well.
  if (nanoseconds(looked_at) - nanoseconds(status.st_ctim) < kSettledNanoseconds) {
    m_counts.erase(path.native());
    return;
  }
  m_counts.insert_or_assign(path.native(),
                            Kept{status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim, count});
}

KeptLineCounts& kept_transcript_line_counts() {
  static KeptLineCounts counts;
  return counts;
}

}  // namespace quorvil::sessions
