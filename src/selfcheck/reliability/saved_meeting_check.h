// The finished reliability recording as the program saved it, proved against its artifact:
// the meeting folder in the check root, a transcript holding the artifact's cue words and a
// summary, the saved audio beginning with exactly what the check captured, the digests
// unchanged, and the meeting as the load command reloads it finished with the same lines.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "selfcheck/reliability/reliability_records.h"
#include "storage/storage_root.h"

namespace quorvil::selfcheck {

// How many of the five summary fact words the summary holds (1 to 5). Codes, the first that
// applies: "reliability_session_not_isolated", "reliability_transcript_missing",
// "reliability_summary_missing", "reliability_saved_content_empty",
// "reliability_saved_transcript_cues_missing", the saved audio loader's,
// "reliability_artifact_invalid", "reliability_artifact_changed",
// "reliability_transcript_invalid", "reliability_interrupted_prefix_lost",
// "reliability_reload_failed", "reliability_persistence_mismatch",
// "reliability_summary_facts_missing".
core::Task<core::Result<std::uint64_t>> verify_saved_meeting(host::AppHandle app, std::filesystem::path root,
                                                             const storage::StorageRoot& store,
                                                             RecordingArtifact artifact, std::int64_t account);

}  // namespace quorvil::selfcheck
