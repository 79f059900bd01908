// A running capture's final lines, kept as their journal records (compact JSON, one a line)
// in blocks of about 64 KB. A record takes some 250 bytes where the line's fields and strings
// take about 600, and a meeting's lines so live in a few large blocks instead of thousands of
// small allocations scattered among the program's short-lived ones.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/transcript_line.h"

namespace quorvil::live_transcription {

inline constexpr std::size_t kKeptLinesBlockBytes = 64 * 1024;

// A copy of the kept lines' records. The full blocks are shared (a full block never changes);
// only the block still being filled is copied.
struct KeptRecords {
  std::vector<std::shared_ptr<const std::string>> blocks;
  std::size_t count = 0;

  std::vector<std::string_view> views() const;
  std::vector<storage::TranscriptLine> lines() const;
};

class KeptLines {
 public:
  // `record` is one `storage::line_journal_record`.
  void add(std::string_view record);
  std::size_t size() const { return m_count; }
  KeptRecords records() const;

 private:
  std::vector<std::shared_ptr<const std::string>> m_full;
  std::string m_filling;
  std::size_t m_count = 0;
};

}  // namespace quorvil::live_transcription
