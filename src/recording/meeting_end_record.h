// The end of a finished recording in its session.json: when it ended, how long its audio
// runs, and the processing state, written in one save.
#pragma once

#include <cstdint>
#include <string>

#include "core/clock.h"
#include "storage/session_metadata.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::recording {

// The duration of 16 kHz mono 16-bit audio: 32 bytes per millisecond.
inline std::uint64_t pcm_duration_ms(std::uint64_t pcm_bytes) { return pcm_bytes / 32; }

// Sets `meeting.endedAt`, `durationMs`, the state processing and `updatedAt`; a record
// without its meeting block gets a live one that begins with the end.
storage::StorageResult<storage::SessionMetadata> persist_meeting_end(const storage::StorageRoot& root,
                                                                        const std::string& session_id,
                                                                        core::SystemTime ended_at,
                                                                        std::uint64_t duration_ms);

}  // namespace quorvil::recording
