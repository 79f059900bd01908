/*
 * Holds the process's single recording record and keeps its histories bounded. Callers fetch the
 * record through one of two lookups, one that creates it and one that does not, then take the
 * record's own mutex around its state. The state's methods take no lock themselves, so that mutex
 * must already be held when they run.
 */
#include "recorder_sidecar/recorder_state.h"

namespace quorvil::recorder_sidecar {
namespace {

std::shared_ptr<SharedAudioManager>& global_slot() {
  static std::shared_ptr<SharedAudioManager> slot;
  return slot;
}

std::mutex& global_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

bool AudioManager::add_recent_key(const std::string& key) {
  // The set answers the lookup and the queue remembers arrival order, so both must change
  // together. With 1000 keys held, a new one makes 1001 and the oldest is evicted; seen again
  // later, it counts as new.
  if (!recent_key_set.insert(key).second) return false;
  recent_keys.push_back(key);
  while (recent_keys.size() > kRecentKeysLimit) {
    recent_key_set.erase(recent_keys.front());
    recent_keys.pop_front();
  }
  return true;
}

void AudioManager::push_realtime_line(SidecarLine line) {
  realtime_lines.push_back(std::move(line));
  if (realtime_lines.size() > kRealtimeLinesLimit) {
    realtime_lines.erase(realtime_lines.begin(),
                         realtime_lines.begin() + static_cast<std::ptrdiff_t>(realtime_lines.size() - kRealtimeLinesLimit));
  }
}

void AudioManager::push_recent_line(RecentLine line) {
  recent_lines.push_back(std::move(line));
  while (recent_lines.size() > kRecentLinesLimit) recent_lines.pop_front();
}

std::optional<core::ChildProcess> AudioManager::reset_recording_fields() {
  next_seq = 1;
  open_utterances.clear();
  recent_keys.clear();
  recent_key_set.clear();
  realtime_lines.clear();
  latest_partials.clear();
  batch_rows.clear();
  watermarks.reset();
  last_transcript_at.reset();
  batch_streamed_live = false;
  combine_input_output_stream = false;
  realtime_cancel.reset();
  realtime_task.reset();
  batch_cancel.reset();
  batch_task.reset();
  // std::exchange leaves `child` empty, whereas a moved-from optional would still report a value.
  return std::exchange(child, std::nullopt);
}

std::shared_ptr<SharedAudioManager> audio_manager() {
  std::lock_guard lock(global_mutex());
  auto& slot = global_slot();
  if (!slot) slot = std::make_shared<SharedAudioManager>();
  return slot;
}

std::shared_ptr<SharedAudioManager> existing_audio_manager() {
  std::lock_guard lock(global_mutex());
  return global_slot();
}

std::optional<core::ChildProcess> reset_audio_manager() {
  auto manager = existing_audio_manager();
  if (!manager) return std::nullopt;
  // The lookup has already released the global mutex, so the two locks are not nested here.
  std::lock_guard lock(manager->mutex);
  AudioManager& s = manager->state;
  s.recording = false;
  // reset_recording_fields leaves these three fields alone, so they are put back to idle
  // separately.
  s.recent_lines.clear();
  s.emit_partials = true;
  return s.reset_recording_fields();
}

std::int64_t wall_clock_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace quorvil::recorder_sidecar
