// The WAV chunk files of a meeting's "audio" folder: every entry whose extension (the bytes
// after the last ".", which must not be the name's first byte) is "wav" in any letter case.
// Names are compared as bytes; the paths come back as the folder gave them, unsorted.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace quorvil::batch_transcription {

bool is_audio_chunk_name(std::string_view name);

// Entries the folder cannot report are skipped; a folder that cannot be opened gives none.
std::vector<std::filesystem::path> list_audio_chunk_paths(const std::filesystem::path& folder);

}  // namespace quorvil::batch_transcription
