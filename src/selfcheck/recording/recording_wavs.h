// The WAV files of a recorded meeting as the recording checks verify them: one to eight
// "audio/*.wav" files of the active account's meeting folder, each 16 kHz mono 16-bit PCM,
// with one digest over all their bytes and their audio joined in name order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "storage/storage_root.h"

namespace quorvil::selfcheck::recording {

inline constexpr std::string_view kWavSessionInvalid = "recording_session_invalid";
inline constexpr std::string_view kWavMissing = "recording_wav_missing";
inline constexpr std::string_view kWavCountInvalid = "recording_wav_count_invalid";
inline constexpr std::string_view kWavInvalid = "recording_wav_invalid";

inline constexpr std::size_t kMaxRecordingWavs = 8;
inline constexpr std::uint64_t kWavSizeLimit = 64ull * 1024 * 1024;

struct RecordingWavs {
  std::string digest;  // 64 lower-case hexadecimal digits
  std::uint64_t count = 0;
  std::string pcm;
};

// The audio of one WAV file's bytes: its "data" chunks in order, as views into `file`, or
// "recording_wav_invalid".
core::Result<std::vector<std::string_view>> wav_data_chunks(std::string_view file);

// Whether the WAV audio begins with exactly the captured audio: never for an empty capture.
bool wav_begins_with_capture(std::string_view wav_pcm, std::string_view captured);

core::Result<RecordingWavs> verify_recording_wavs(const storage::StorageRoot& store, std::string_view meeting_id);

}  // namespace quorvil::selfcheck::recording
