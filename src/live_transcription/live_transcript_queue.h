// The live transcript queue between the realtime client and the consumer, and the run's list
// of final lines that autosave, pause and finish read.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/bounded_queue.h"
#include "live_transcription/kept_lines.h"
#include "live_transcription/live_update.h"
#include "storage/recording_files.h"
#include "storage/transcript_line.h"

namespace quorvil::live_transcription {

using LiveTranscriptSender = core::QueueSender<LiveTranscriptUpdate>;

class LiveTranscriptReceiver {
 public:
  explicit LiveTranscriptReceiver(core::QueueReceiver<LiveTranscriptUpdate> receiver) : m_receiver(std::move(receiver)) {}
  core::QueueReceiver<LiveTranscriptUpdate>& queue() { return m_receiver; }

 private:
  core::QueueReceiver<LiveTranscriptUpdate> m_receiver;
};

inline std::pair<LiveTranscriptSender, std::shared_ptr<LiveTranscriptReceiver>> make_live_transcript_queue(
    std::size_t capacity) {
  auto [sender, receiver] = core::make_bounded_queue<LiveTranscriptUpdate>(capacity);
  return {std::move(sender), std::make_shared<LiveTranscriptReceiver>(std::move(receiver))};
}

// Grows during a run; the consumer appends, everyone else copies. With a journal each line is
// on disk before it is kept (and so before it is shown); the first journal failure is reported
// once and ends the journal.
class LiveTranscriptLines {
 public:
  using FailureSink = std::function<void(std::error_code)>;

  void attach_journal(std::unique_ptr<storage::LineJournal> journal, FailureSink on_failure) {
    std::lock_guard lock(m_mutex);
    m_journal = std::move(journal);
    m_on_failure = std::move(on_failure);
  }
  void append(const storage::TranscriptLine& line) {
    const std::string record = storage::line_journal_record(line);
    std::lock_guard lock(m_mutex);
    if (m_journal) {
      if (auto ec = m_journal->append(record)) {
        m_journal.reset();
        if (m_on_failure) m_on_failure(ec);
      }
    }
    m_kept.add(record);
  }
  std::size_t size() const {
    std::lock_guard lock(m_mutex);
    return m_kept.size();
  }
  // A copy of the kept records, taken under the lock and read outside it, so that a long
  // meeting's copy does not hold up the next line.
  KeptRecords records() const {
    std::lock_guard lock(m_mutex);
    return m_kept.records();
  }
  std::vector<storage::TranscriptLine> snapshot() const { return records().lines(); }
  // `lines` kept in place of all kept so far, none journaled again: each is in the journal
  // already (a recording whose later transcript stands for its live lines).
  void replace_kept(const std::vector<storage::TranscriptLine>& lines) {
    KeptLines kept;
    for (const auto& line : lines) kept.add(storage::line_journal_record(line));
    std::lock_guard lock(m_mutex);
    m_kept = std::move(kept);
  }

 private:
  mutable std::mutex m_mutex;
  KeptLines m_kept;
  std::unique_ptr<storage::LineJournal> m_journal;
  FailureSink m_on_failure;
};

}  // namespace quorvil::live_transcription
