// The one record that a recording through the screen recorder shares between its start, the
// realtime stream, the stop and the drain, behind one lock; created by the first start of the
// process and kept until the process ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/join_handle.h"
#include "core/one_shot.h"
#include "core/process.h"
#include "settings/settings_types.h"

namespace quorvil::recorder_sidecar {

inline constexpr std::size_t kRecentLinesLimit = 20;
inline constexpr std::size_t kRealtimeLinesLimit = 5000;
inline constexpr std::size_t kRecentKeysLimit = 1000;

struct SidecarLine {
  std::int64_t position = 0;
  std::string text;
  // A batch line's time, milliseconds since the recording's start (its position is its row id).
  std::int64_t ts = 0;
  bool operator==(const SidecarLine&) const = default;
};

// Where the recorder's tables stood when the recording began, and how far the batch rows have
// been read since.
struct Watermarks {
  std::int64_t audio_chunk_id = 0;
  std::int64_t transcription_id = 0;
  std::int64_t cursor = 0;
};

// One row of the recorder's `audio_transcriptions` table.
struct RawBatchRow {
  std::int64_t id = 0;
  std::int64_t audio_chunk_id = 0;
  std::string transcription;
  std::string timestamp;
};

// What the drain answers: the lines it chose for the recording, and which of them they are.
enum class DrainedSource { Batch, Realtime, Partial };
struct DrainedLines {
  std::vector<SidecarLine> lines;
  DrainedSource source = DrainedSource::Partial;
};

struct RecentLine {
  std::int64_t event_ms = 0;
  std::string text;
};

struct AudioManager {
  bool recording = false;
  settings::CloudSttMode cloud_stt_mode = settings::CloudSttMode::RealtimeBatch;
  bool emit_partials = true;
  bool combine_input_output_stream = false;
  std::string session_id;
  std::int64_t started_at_ms = 0;
  std::int64_t next_seq = 1;

  std::vector<SidecarLine> realtime_lines;
  std::map<std::string, SidecarLine> latest_partials;
  std::map<std::string, std::int64_t> open_utterances;
  std::deque<RecentLine> recent_lines;
  std::optional<std::chrono::steady_clock::time_point> last_transcript_at;

  std::deque<std::string> recent_keys;
  std::set<std::string> recent_key_set;

  std::optional<Watermarks> watermarks;
  std::vector<RawBatchRow> batch_rows;
  bool batch_streamed_live = false;

  std::optional<core::ChildProcess> child;
  std::optional<core::OneShotSender> realtime_cancel;
  std::optional<core::JoinHandle<void>> realtime_task;
  std::optional<core::OneShotSender> batch_cancel;
  std::optional<core::JoinHandle<void>> batch_task;

  // Adds a key to the queue and the set; false when it was already there. The oldest key
  // beyond the limit leaves both.
  bool add_recent_key(const std::string& key);
  // Appends a final realtime line, keeping the newest kRealtimeLinesLimit.
  void push_realtime_line(SidecarLine line);
  void push_recent_line(RecentLine line);
  // What one recording's lines and tasks leave in the record, emptied for the next one or for
  // idle: the tasks' stop senders dropped (a task still running ends at its next wait, never
  // awaited). The child is handed back, for the caller to stop outside the lock.
  std::optional<core::ChildProcess> reset_recording_fields();
};

struct SharedAudioManager {
  std::mutex mutex;
  AudioManager state;
};

// The process's record: created on first use by a start.
std::shared_ptr<SharedAudioManager> audio_manager();
// The record when a start has created it; nullptr otherwise.
std::shared_ptr<SharedAudioManager> existing_audio_manager();

// What a recording's lines leave behind in the record: the drain's input and the processes.
// A child still held is handed back, for the caller to stop outside the lock.
std::optional<core::ChildProcess> reset_audio_manager();

std::int64_t wall_clock_ms();

}  // namespace quorvil::recorder_sidecar
