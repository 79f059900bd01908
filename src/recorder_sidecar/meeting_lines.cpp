#include "recorder_sidecar/meeting_lines.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "diagnostics/console_trace.h"
#include "host/error_event.h"
#include "storage/recording_files.h"
#include "storage/session_record.h"
#include "storage/transcript_store.h"

namespace quorvil::recorder_sidecar {
namespace {

struct OpenLines {
  std::mutex mutex;
  std::string meeting_id;
  std::shared_ptr<live_transcription::LiveTranscriptLines> lines;
};

OpenLines& open_lines() {
  static OpenLines slot;
  return slot;
}

// What the folder holds: the saved transcript, then the journal's lines not among them.
std::vector<storage::TranscriptLine> stored_lines(const storage::StorageRoot& root, const std::string& meeting_id) {
  std::vector<storage::TranscriptLine> lines;
  if (auto saved = storage::read_utf8_file(storage::realtime_transcript_json_path(root, meeting_id))) {
    if (auto parsed = storage::parse_transcript_lines(*saved)) lines = std::move(*parsed);
  }
  const auto journal_path = storage::line_journal_path(storage::session_dir_path(root, meeting_id));
  auto journal = storage::read_utf8_file(journal_path);
  if (!journal) return lines;
  std::set<std::string> known;
  for (const auto& line : lines) known.insert(line.id);
  for (auto& line : storage::read_line_journal(*journal)) {
    if (known.insert(line.id).second) lines.push_back(std::move(line));
  }
  return lines;
}

storage::TranscriptLine kept_line(std::string id, std::int64_t ts, std::string text) {
  storage::TranscriptLine line;
  line.id = std::move(id);
  line.timestamp = static_cast<std::uint64_t>(std::max<std::int64_t>(ts, 0));
  line.text = std::move(text);
  line.is_final = true;
  return line;
}

}  // namespace

std::shared_ptr<live_transcription::LiveTranscriptLines> open_meeting_lines(const host::AppHandle& app,
                                                                           const storage::StorageRoot& root,
                                                                           const std::string& meeting_id) {
  auto& slot = open_lines();
  std::lock_guard lock(slot.mutex);
  if (slot.lines && slot.meeting_id == meeting_id) return slot.lines;
  auto lines = std::make_shared<live_transcription::LiveTranscriptLines>();
  // The lines already on disk are kept without being journaled again.
  for (const auto& line : stored_lines(root, meeting_id)) lines->append(line);
  auto journal = storage::LineJournal::create(storage::line_journal_path(storage::session_dir_path(root, meeting_id)));
  auto report = [app](std::error_code ec) {
    const std::string text = "Failed to write the live transcript journal: " + ec.message();
    diagnostics::trace_line("[Screenpipe] " + text, core::log::Level::Warn, diagnostics::TraceStream::Err);
    host::emit_generic_error(app, text);
  };
  if (journal) {
    lines->attach_journal(std::move(*journal), report);
  } else {
    report(journal.error());
  }
  slot.meeting_id = meeting_id;
  slot.lines = lines;
  return lines;
}

std::shared_ptr<live_transcription::LiveTranscriptLines> current_meeting_lines() {
  auto& slot = open_lines();
  std::lock_guard lock(slot.mutex);
  return slot.lines;
}

void close_meeting_lines() {
  auto& slot = open_lines();
  std::lock_guard lock(slot.mutex);
  slot.lines.reset();
  slot.meeting_id.clear();
}

void keep_drained_lines(live_transcription::LiveTranscriptLines& lines, DrainedLines drained) {
  auto manager = existing_audio_manager();
  if (!manager || drained.lines.empty()) return;
  std::int64_t started_at_ms = 0;
  {
    std::lock_guard lock(manager->mutex);
    started_at_ms = manager->state.started_at_ms;
  }
  const std::string prefix = fmt::format("recorder-{}-", started_at_ms);
  if (drained.source == DrainedSource::Batch) {
    std::vector<storage::TranscriptLine> kept;
    for (auto& line : lines.snapshot()) {
      if (!line.id.starts_with(prefix)) kept.push_back(std::move(line));
    }
    for (auto& line : drained.lines) {
      kept.push_back(recorder_batch_line(started_at_ms, line.position, line.ts, std::move(line.text)));
    }
    lines.replace_kept(kept);
    return;
  }
  for (const auto& line : lines.snapshot()) {
    if (line.id.starts_with(prefix)) return;
  }
  std::ranges::stable_sort(drained.lines, {}, &SidecarLine::position);
  // Their ids are not the recording's seqs: a partial's utterance was never closed by a final.
  std::int64_t n = 0;
  for (auto& partial : drained.lines) {
    lines.append(kept_line(fmt::format("{}partial-{}", prefix, ++n), partial.position, std::move(partial.text)));
  }
}

storage::TranscriptLine recorder_transcript_line(std::int64_t started_at_ms, std::int64_t seq, std::int64_t ts,
                                                 std::string text) {
  return kept_line(fmt::format("recorder-{}-{}", started_at_ms, seq), ts, std::move(text));
}

storage::TranscriptLine recorder_batch_line(std::int64_t started_at_ms, std::int64_t row_id, std::int64_t ts,
                                            std::string text) {
  return kept_line(fmt::format("recorder-{}-batch-{}", started_at_ms, row_id), ts, std::move(text));
}

}  // namespace quorvil::recorder_sidecar
