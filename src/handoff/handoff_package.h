// A reviewed hand-off written as a package folder in the meeting's "handoffs" folder: the
// brief, the manifest, files/ and screenshots/, built in a staging folder, flushed, and
// published under its final name by one rename that never replaces anything.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/error.h"
#include "core/json.h"
#include "handoff/handoff_contents.h"
#include "storage/storage_root.h"

namespace quorvil::handoff {

inline constexpr std::string_view kStagingPrefix = ".preparing-";

struct PreparedHandoff {
  std::string handoff_id;
  std::filesystem::path directory;
};

// `root` is the pinned meeting root; `now` names the folder (local time) and stamps the
// manifest. Nothing of the package is left behind when it fails.
core::Result<PreparedHandoff> write_handoff_package(const storage::StorageRoot& root, std::string_view session_id,
                                                    const HandoffContents& contents, core::SystemTime now);

// The manifest's text: keys sorted in every object, two-space indentation.
std::string handoff_manifest_text(std::string_view session_id, const HandoffContents& contents,
                                  std::string_view handoff_id, std::string_view created_at);

// "<title> - <local time>" for the first candidate, "<that> (<n>)" from the second on.
std::string package_folder_name(std::string_view meeting_name, core::SystemTime now, std::size_t n);

// The answer of a preparation: handoffId, directory, briefPath, phase.
core::Json prepared_handoff_json(const PreparedHandoff& prepared);

}  // namespace quorvil::handoff
