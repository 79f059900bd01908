// The finished meeting's audio as WAV files "audio/0001.wav", "audio/0002.wav", ...: 16 kHz
// mono 16-bit PCM behind the canonical 44-byte header, at most 30 minutes per file, each
// written durably from the kept audio read back in blocks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "capture/kept_pcm.h"
#include "core/error.h"
#include "storage/storage_root.h"

namespace quorvil::recording {

// 30 minutes at 32,000 bytes per second.
inline constexpr std::uint64_t kWavFilePcmBytes = 57'600'000;

// The file names in order ("0001.wav", ...) for `pcm_bytes` of audio; none for none.
std::vector<std::string> meeting_wav_names(std::uint64_t pcm_bytes);

// Writes the files into the meeting's "audio" folder (created when missing, never through a
// link) and answers their paths. An odd last byte is not audio and is left out. Nothing is
// written for no PCM.
core::Result<std::vector<std::filesystem::path>> write_meeting_wav_files(const storage::StorageRoot& root,
                                                                        std::string_view session_id,
                                                                        const capture::KeptPcm& pcm);

}  // namespace quorvil::recording
