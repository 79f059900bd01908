/*
 * Appends journal records to one growing block and seals it as an immutable shared string when the
 * next record would not fit. Readers get a snapshot that stays valid while more lines are added.
 */
#include "live_transcription/kept_lines.h"

#include <algorithm>
#include <iterator>

#include "storage/recording_files.h"

namespace quorvil::live_transcription {

void KeptLines::add(std::string_view record) {
  // With 65,000 bytes held, a 600-byte record would pass 65,536, so the block is sealed first.
  // Records are not split; an oversized one gets a block of its own.
  if (!m_filling.empty() && m_filling.size() + record.size() > kKeptLinesBlockBytes) {
    m_full.push_back(std::make_shared<const std::string>(std::move(m_filling)));
    m_filling = std::string();
  }
  if (m_filling.empty()) m_filling.reserve(std::max(kKeptLinesBlockBytes, record.size()));
  m_filling += record;
  ++m_count;
}

KeptRecords KeptLines::records() const {
  KeptRecords copy{m_full, m_count};
  if (!m_filling.empty()) copy.blocks.push_back(std::make_shared<const std::string>(m_filling));
  return copy;
}

// The views point into `blocks` and must not outlive them.
std::vector<std::string_view> KeptRecords::views() const {
  std::vector<std::string_view> views;
  views.reserve(blocks.size());
  for (const auto& block : blocks) views.emplace_back(*block);
  return views;
}

std::vector<storage::TranscriptLine> KeptRecords::lines() const {
  std::vector<storage::TranscriptLine> lines;
  lines.reserve(count);
  for (const auto& block : blocks) {
    auto part = storage::read_line_journal(*block);
    lines.insert(lines.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  return lines;
}

}  // namespace quorvil::live_transcription
