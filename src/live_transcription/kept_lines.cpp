#include "live_transcription/kept_lines.h"

#include <algorithm>
#include <iterator>

#include "storage/recording_files.h"

namespace quorvil::live_transcription {

void KeptLines::add(std::string_view record) {
  if (m_blocks.empty() || m_blocks.back().size() + record.size() > kKeptLinesBlockBytes) {
    m_blocks.emplace_back().reserve(std::max(kKeptLinesBlockBytes, record.size()));
  }
  m_blocks.back() += record;
  ++m_count;
}

std::vector<storage::TranscriptLine> KeptRecords::lines() const {
  std::vector<storage::TranscriptLine> lines;
  lines.reserve(count);
  for (const auto& block : blocks) {
    auto part = storage::read_line_journal(block);
    lines.insert(lines.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  return lines;
}

}  // namespace quorvil::live_transcription
