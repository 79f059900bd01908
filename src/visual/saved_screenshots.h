// The one gate through which a meeting's saved screenshots leave its visual-context folder:
// the references as the user and the final review leave them, grouped by image, and, when the
// images themselves are wanted, their bytes proven to be the images the references name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "visual/visual_references.h"

namespace quorvil::visual {

inline constexpr std::uint64_t kMaxSavedReferencesBytes = 16'777'216;
inline constexpr std::size_t kMaxSavedReferences = 2000;
inline constexpr std::uint64_t kMaxRemovalsBytes = 1'048'576;
inline constexpr std::uint64_t kMaxHandoffImageBytes = 26'214'400;
inline constexpr std::uint64_t kMaxHandoffBytes = 104'857'600;
inline constexpr std::string_view kScreenshotCopyPrefix = "screenshots/screenshot-";

struct SavedScreenshotEntry {
  std::string file_name;  // the stored name (index mode) or the copy's path (copy mode)
  std::string digest;
  std::vector<VisualReference> references;
};

struct SavedScreenshotFile {
  std::string file_name;
  std::vector<std::uint8_t> bytes;
};

struct SavedScreenshotSet {
  std::vector<SavedScreenshotEntry> entries;
  std::vector<SavedScreenshotFile> files;
  std::vector<std::string> warnings;
  std::size_t available = 0;
};

struct SavedScreenshotRequest {
  bool copy = false;    // read and verify the images, numbered as copies
  bool index = false;   // the entries alone, no image read
  std::optional<std::set<std::string>> selection;  // copy mode: only these stored names
};

// The saved screenshots of the meeting folder. `running_total` is the caller's byte count
// for the whole hand-off, increased by every image read. Reads only, except the one
// diagnostics line of a copy. The caller holds visual_storage_lock() around it.
core::Result<SavedScreenshotSet> select_handoff_screenshots(const std::filesystem::path& meeting_dir,
                                                            const SavedScreenshotRequest& request,
                                                            std::uint64_t& running_total);

// The canonical path of `name` in the canonical `folder`; refused when it lies outside.
core::Result<std::filesystem::path> resolve_saved_screenshot_path(const std::filesystem::path& folder,
                                                                  std::string_view name);

// The file's bytes, at most `limit` of them (exactly `limit` is accepted).
core::Result<std::string> read_file_limited(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace quorvil::visual
