// The start-up pass over an account's meeting folders that runs before interrupted meetings
// are marked as failed. It turns what a killed recording left (the kept audio file and the
// live line journal) into the meeting's recovery copy, exactly as a capture failure saves it:
// "audio/0001.wav" with all the audio on disk, "data/realtime_transcript.json" with the
// autosaved lines and the journal's, and last the receipt. It also removes the temporary
// files of replacements a kill cut short, and folders that held nothing else.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "storage/capture_recovery.h"
#include "storage/storage_root.h"

namespace quorvil::storage {

struct StartupRecovery {
  std::size_t recovered = 0;        // meetings given a recovery copy
  std::size_t failed = 0;           // meetings whose copy could not be built, or whose publication cut short
                                    // could not be completed (their files stay)
  std::size_t temporaries = 0;      // stale temporary files removed
  std::size_t empty_folders = 0;    // folders removed that held only such files
};

// Temporary files count as stale when they were last changed before `started`.
StorageResult<StartupRecovery> recover_interrupted_recordings(const StorageRoot& root,
                                                              std::filesystem::file_time_type started);

// One meeting folder: true when a recovery copy was built. A folder that is not left recording,
// paused, processing or failed, holds neither file, or already has a valid receipt gets none.
CaptureResult<bool> recover_interrupted_recording(const StorageRoot& root, std::string_view session_id);

}  // namespace quorvil::storage
