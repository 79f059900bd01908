// An import whose file held no speech: its meeting is thrown away again when the import made
// it and nothing was added to it meanwhile; otherwise it is kept as a ready meeting.
#pragma once

#include <string_view>

#include "storage/storage_root.h"

namespace quorvil::recording_import {

inline constexpr std::string_view kImportNoSpeechCode = "IMPORT_NO_SPEECH";

// True only for an imported meeting without speaker names, a summary that is not blank, notes,
// to-dos, chat messages, edited files or correction notes; any read error keeps the meeting.
bool empty_import_may_be_discarded(const storage::StorageRoot& root, std::string_view session_id);

}  // namespace quorvil::recording_import
