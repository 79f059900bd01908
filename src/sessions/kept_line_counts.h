// The line counts of transcript files as they were last worked out, each kept with what
// identifies the file (device, inode, size, modification and change times), so that the
// meeting list reads again only the transcripts that changed since. A file changed shortly
// before it was looked at is not kept: file systems keep these times to two seconds at worst,
// and a second change within the same tick would leave the identity as it was.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace quorvil::sessions {

class KeptLineCounts {
 public:
  // The count kept for `path` when `status` (its stat, just taken) is the file it was kept for.
  std::optional<std::size_t> find(const std::filesystem::path& path, const struct stat& status) const;
  // Keeps `count` for the file of `status`, stat'ed at `looked_at`, unless the file had
  // changed less than three seconds before.
  void keep(const std::filesystem::path& path, const struct stat& status, std::size_t count, const timespec& looked_at);

 private:
  struct Kept {
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    timespec changed;
    std::size_t count;
  };

  mutable std::mutex m_mutex;
  std::unordered_map<std::string, Kept> m_counts;
};

// The counts count_transcript_lines keeps, for the life of the process.
KeptLineCounts& kept_transcript_line_counts();

}  // namespace quorvil::sessions
