// Reading a meeting's stored screenshot for the screen: the name checked, the file opened
// inside the signed-in account's own copy of the meeting without following any link, at most
// 4 MiB; and the private copies handed to the desktop's image viewer, the last eight kept.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/file_io.h"
#include "core/poisonable_mutex.h"
#include "core/private_dir.h"

namespace quorvil::visual {

inline constexpr std::size_t kMaxScreenshotFileBytes = 4'194'304;
inline constexpr std::size_t kKeptViewerSnapshots = 8;
inline constexpr std::string_view kViewerSnapshotPrefix = "quorvil-image-viewer-";

// "png" or "jpg" of 64 hexadecimal digits, "." and that extension; else "Invalid screenshot name".
core::Result<std::string> screenshot_file_extension(std::string_view name);

// The file at `relative` (exactly five plain components) below the canonical `root`, each
// folder and the file opened without following a link; "Screenshot path is outside the owned
// session" for any failure.
core::Result<core::UniqueFd> open_owned_screenshot(const std::filesystem::path& root,
                                                   const std::filesystem::path& relative);

// The bytes of an opened screenshot, at most 4 MiB.
core::Result<std::vector<std::uint8_t>> read_screenshot_file(core::UniqueFd file);

struct StoredScreenshot {
  std::string extension;  // "png" or "jpg"
  std::vector<std::uint8_t> bytes;
  std::filesystem::path account_dir;  // the sessions root's canonical form / the account folder
};

// The screenshot `image_file` of the signed-in account's meeting `session_id`.
core::Result<StoredScreenshot> read_owned_screenshot(std::string_view session_id, std::string_view image_file);

// "data:image/png;base64,…" or "data:image/jpeg;base64,…" of the stored bytes.
std::string screenshot_data_url(const StoredScreenshot& screenshot);

// The viewer's copies, oldest first; a ninth removes the first with its folder.
class ViewerSnapshots {
 public:
  // "Screenshot viewer unavailable" (the snapshot removed) once a holder of the lock failed.
  core::Status keep(core::PrivateDir snapshot);

 private:
  core::PoisonableMutex m_lock;
  std::deque<core::PrivateDir> m_snapshots;
};

using OpenFile = std::function<core::Status(const std::filesystem::path&)>;

// Writes a private copy of the screenshot into a new 0700 folder of the account folder
// ("screenshot.png" or ".jpg", 0600), keeps it among the snapshots and asks `open` to show it.
core::Status open_screenshot_snapshot(const StoredScreenshot& screenshot, ViewerSnapshots& snapshots,
                                      const OpenFile& open);

}  // namespace quorvil::visual
