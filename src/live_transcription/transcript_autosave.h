// Copies the running capture's final live lines into "data/realtime_transcript.json", looking
// every 10 seconds. Every final line is already in the meeting's line journal before it is
// shown, and the start-up pass folds the journal into the file after a crash, so the file only
// has to keep up with the meeting in proportion to its length: it is written again once the
// list has grown by a quarter since the last save (by one line at first). Over a meeting the
// autosave so writes at most about five times the final file, where a save at every change
// would write an amount that grows with the square of the meeting's length.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/runtime.h"
#include "live_transcription/live_transcript_queue.h"
#include "storage/storage_root.h"

namespace quorvil::live_transcription {

inline constexpr std::chrono::seconds kAutosavePeriod{10};

struct AutosaveSources {
  // The running pipeline's lines, or null without a running pipeline.
  std::function<core::Task<std::shared_ptr<LiveTranscriptLines>>()> running_lines;
  std::function<core::Task<std::optional<std::string>>()> current_session_id;
  storage::StorageRoot root = storage::StorageRoot::active_account({});
};

// Deferred: the list grew, by less than the next save waits for.
enum class AutosaveTick { NoPipeline, NoSession, Unchanged, Deferred, Saved, Failed };

// The number of lines the list holds when it is next saved, after a save of `saved` lines.
std::uint64_t next_autosave_count(std::uint64_t saved);

// One tick's work; `last_saved_count` is kept across ticks.
class TranscriptAutosave {
 public:
  explicit TranscriptAutosave(AutosaveSources sources) : m_sources(std::move(sources)) {}
  core::Task<AutosaveTick> tick();
  std::uint64_t last_saved_count() const { return m_last_saved_count; }

 private:
  AutosaveSources m_sources;
  std::uint64_t m_last_saved_count = 0;
};

// Holds the account-switch read guard for its whole life; runs until aborted.
core::Task<void> run_transcript_autosave(AutosaveSources sources,
                                         std::chrono::steady_clock::duration period = kAutosavePeriod);

}  // namespace quorvil::live_transcription
