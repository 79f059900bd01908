// Copies the running capture's final live lines into "data/realtime_transcript.json" every
// 10 seconds, so a crash loses at most the last interval.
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

enum class AutosaveTick { NoPipeline, NoSession, Unchanged, Saved, Failed };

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
