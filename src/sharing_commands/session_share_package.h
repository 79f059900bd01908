// Packing one stored meeting for another person: the transcript with the correction notes
// applied and speaker names resolved, the notes (or the summary as a note), the to-dos with
// their state as the chat last saw it and without file details, the correction notes, and
// the citations moved onto the corrected text. Speaker identities leave only as hashes.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "sharing/shared_package.h"
#include "storage/session_metadata.h"
#include "storage/storage_root.h"

namespace quorvil::sharing_commands {

inline constexpr std::string_view kInvalidSession = "Invalid session";
inline constexpr std::string_view kFinishSessionFirst = "Finish this session before sharing it";
inline constexpr std::string_view kUnreadableArtifacts = "Unable to read saved artifacts: {}";
inline constexpr std::string_view kRepairArtifact = "A saved artifact could not be read. Repair it before sharing.";
inline constexpr std::string_view kInvalidTodoArtifact = "Saved todo artifact is invalid";
inline constexpr std::string_view kFinishRunningTasks = "Finish running tasks before sharing";

inline constexpr std::size_t kMaxShareableIdBytes = 240;

// 1 to 240 bytes of letters and digits (of any script), spaces, hyphens, full stops and
// underscores, without "..".
bool is_shareable_session_id(std::string_view id);

// The checked package of the meeting, or the first failure's text. Reads files only. A line
// said by a known speaker gets the id "spk1~{identity}~{line id}", each part the first 32 hex
// digits of a SHA-256 digest (of the identity as compact JSON, of the line's id).
core::Result<sharing::SharedSessionPackage> build_shared_session_package(const storage::StorageRoot& root,
                                                                         std::string_view session_id);

}  // namespace quorvil::sharing_commands
