/*
 * Stored screenshots are read here and handed on in one of two ways. read_owned_screenshot checks
 * the name and session id, finds the signed-in account's folder, and passes through
 * open_owned_screenshot and read_screenshot_file to a StoredScreenshot. That value becomes a data
 * URL, or open_screenshot_snapshot writes it to a private folder for the image viewer.
 * ViewerSnapshots then holds the folder, because the viewer may read the file after the call has
 * returned.
 */
#include "visual/screenshot_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "core/base64.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "visual/screenshot_names.h"
#include "visual/visual_store.h"

namespace quorvil::visual {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInvalidName = "Invalid screenshot name";
constexpr std::string_view kOutsideSession = "Screenshot path is outside the owned session";
constexpr std::string_view kCouldNotRead = "Could not read screenshot";
constexpr std::string_view kTooLarge = "Screenshot exceeds the size limit";
constexpr std::string_view kDirectoryUnavailable = "Screenshot directory unavailable";
constexpr std::string_view kViewerDirUnavailable = "Screenshot viewer directory unavailable";
constexpr std::string_view kInvalidViewerDir = "Invalid screenshot viewer directory";
constexpr std::string_view kCouldNotPrepareViewer = "Could not prepare screenshot viewer";
// The account scope, the session id, "data", "visual-context" and the image file, as
// read_owned_screenshot joins them.
constexpr std::size_t kRelativeComponents = 5;

// Refusing separators, colons and the dot names keeps the id a single path component, so it cannot
// move the lookup to another folder.
bool is_plain_session_id(std::string_view id) {
  return !id.empty() && id != "." && id != ".." && id.find_first_of("/:\\") == id.npos;
}

// The folder's own kind, a link not followed: none when it cannot be read.
std::optional<bool> is_real_directory(const fs::path& path) {
  struct stat status{};
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  return S_ISDIR(status.st_mode);
}

// O_NOFOLLOW guards just the last component of a path. Callers therefore pass one component at a
// time, except for the root, which must already be canonical.
int open_below(int folder, const std::string& name, int flags) {
  int fd;
  do {
    fd = ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

core::Result<std::string> screenshot_file_extension(std::string_view name) {
  // 64 digits, a dot and three letters make 68. The size is tested first, so that name[64] and the
  // later substr stay in range. The digits may be in either case, but the extension must be lower
  // case: "PNG" is refused.
  const bool named = name.size() == 68 && name[64] == '.' && is_sha256_hex(name.substr(0, 64));
  if (!named) return core::fail(std::string(kInvalidName));
  const auto extension = name.substr(65);
  if (extension != "png" && extension != "jpg") return core::fail(std::string(kInvalidName));
  return std::string(extension);
}

core::Result<core::UniqueFd> open_owned_screenshot(const fs::path& root, const fs::path& relative) {
  const auto outside = [] { return core::fail(std::string(kOutsideSession)); };
  // Comparing the optional with true also refuses an empty one, so a root that cannot be read is
  // treated like a link or a plain file.
  if (is_real_directory(root) != true) return outside();
  std::vector<std::string> components;
  for (const auto& part : relative) {
    const auto text = part.string();
    // Iterating a path gives an empty last part for a trailing slash and "/" for a leading one;
    // both are refused here.
    if (text.empty() || text == "." || text == ".." || text.find('/') != text.npos) return outside();
    components.push_back(text);
  }
  if (relative.is_absolute() || components.size() != kRelativeComponents) return outside();
  core::UniqueFd folder(open_below(AT_FDCWD, root.string(), O_RDONLY | O_DIRECTORY));
  if (folder.get() < 0) return outside();
  // Opens the four folders, levels 0 to 3, and leaves the fifth component for the file. Each is
  // opened relative to the descriptor before it, so a folder swapped for a link after it was
  // opened cannot redirect the rest of the walk.
  for (std::size_t level = 0; level + 1 < components.size(); ++level) {
    core::UniqueFd next(open_below(folder.get(), components[level], O_RDONLY | O_DIRECTORY));
    if (next.get() < 0) return outside();
    folder = std::move(next);
  }
  // O_NONBLOCK keeps the open from waiting for a writer if the name is a FIFO;
  // read_screenshot_file refuses whatever is not a regular file.
  core::UniqueFd file(open_below(folder.get(), components.back(), O_RDONLY | O_NONBLOCK));
  if (file.get() < 0) return outside();
  return file;
}

core::Result<std::vector<std::uint8_t>> read_screenshot_file(core::UniqueFd file) {
  // Asking the descriptor and not the path means that the file checked is the file read.
  struct stat status{};
  if (::fstat(file.get(), &status) != 0) return core::fail(std::string(kCouldNotRead));
  if (!S_ISREG(status.st_mode)) return core::fail("Screenshot is not a regular file");
  if (static_cast<std::uint64_t>(status.st_size) > kMaxScreenshotFileBytes) return core::fail(std::string(kTooLarge));
  // Room for the size the file has and one byte more; a file that grows meanwhile gets room up
  // to one byte past the limit, so that it is still found too large.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size) + 1);
  std::size_t got = 0;
  while (true) {
    // A full buffer must grow before the next read, since a read of zero bytes would look like the
    // end of the file. A 1000-byte file gets 1001 bytes of room: one read fills 1000 and the next
    // returns 0. If it grows past that, the buffer jumps to the limit plus one, and filling that
    // ends the loop.
    if (got == bytes.size()) {
      if (bytes.size() > kMaxScreenshotFileBytes) break;
      bytes.resize(kMaxScreenshotFileBytes + 1);
    }
    const ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return core::fail(std::string(kCouldNotRead));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kMaxScreenshotFileBytes) return core::fail(std::string(kTooLarge));
  bytes.resize(got);
  return bytes;
}

core::Result<StoredScreenshot> read_owned_screenshot(std::string_view session_id, std::string_view image_file) {
  auto extension = QV_TRY(screenshot_file_extension(image_file));
  if (!is_plain_session_id(session_id)) return core::fail(std::string(kInvalidSessionId));
  const fs::path sessions_root = storage::resolve_sessions_root().path();
  const auto user = storage::active_account_scope();
  if (!user) return core::fail(std::string(kSignInNeeded));
  // Tested before canonical_path, which would resolve a link at the root and so hide it.
  const auto kind = is_real_directory(sessions_root);
  if (!kind) return core::fail(std::string(kDirectoryUnavailable));
  if (!*kind) return core::fail("Invalid screenshot directory");
  const auto root = canonical_path(sessions_root);
  if (!root) return core::fail(std::string(kDirectoryUnavailable));
  // The scope comes from the signed-in account and not from the caller, so a session id is looked
  // up below that account's folder alone.
  const std::string scope = storage::account_scope_for_user(*user);
  const fs::path relative = fs::path(scope) / std::string(session_id) / "data" / "visual-context" / std::string(image_file);
  auto file = QV_TRY(open_owned_screenshot(*root, relative));
  auto bytes = QV_TRY(read_screenshot_file(std::move(file)));
  return StoredScreenshot{.extension = std::move(extension), .bytes = std::move(bytes), .account_dir = *root / scope};
}

std::string screenshot_data_url(const StoredScreenshot& screenshot) {
  const std::string_view type = screenshot.extension == "jpg" ? "image/jpeg" : "image/png";
  return core::base64_data_url(type, screenshot.bytes);
}

core::Status ViewerSnapshots::keep(core::PrivateDir snapshot) {
  // One lock covers both the insertion and the trimming, so concurrent callers cannot leave more
  // than the limit behind.
  core::PoisonableMutex::Guard guard(m_lock);
  if (guard.poisoned()) return core::fail("Screenshot viewer unavailable");  // the snapshot goes with it
  m_snapshots.push_back(std::move(snapshot));
  while (m_snapshots.size() > kKeptViewerSnapshots) m_snapshots.pop_front();
  return core::ok();
}

core::Status open_screenshot_snapshot(const StoredScreenshot& screenshot, ViewerSnapshots& snapshots,
                                      const OpenFile& open) {
  // Checked again because StoredScreenshot is a plain struct that a caller can fill itself, and
  // the extension becomes part of a file name below.
  if ((screenshot.extension != "png" && screenshot.extension != "jpg") ||
      screenshot.bytes.size() > kMaxScreenshotFileBytes) {
    return core::fail("Invalid screenshot viewer snapshot");
  }
  const auto kind = is_real_directory(screenshot.account_dir);
  if (!kind) return core::fail(std::string(kViewerDirUnavailable));
  if (!*kind) return core::fail(std::string(kInvalidViewerDir));
  const auto account = canonical_path(screenshot.account_dir);
  if (!account) return core::fail(std::string(kViewerDirUnavailable));
  // account_dir was built on a canonical root, so a canonical form outside it means that the
  // account folder now leads elsewhere.
  if (!path_lies_within(*account, screenshot.account_dir)) return core::fail(std::string(kInvalidViewerDir));

  auto made = core::create_private_dir(*account, kViewerSnapshotPrefix, 6, 0700);
  if (!made) return core::fail(std::string(kCouldNotPrepareViewer));
  core::PrivateDir snapshot = std::move(*made);
  const auto folder = canonical_path(snapshot.path());
  if (!folder) return core::fail(std::string(kViewerDirUnavailable));
  if (!path_lies_within(*folder, *account)) return core::fail(std::string(kInvalidViewerDir));

  const fs::path file = *folder / ("screenshot." + screenshot.extension);
  // O_EXCL makes the open fail if the name already exists, so nothing is overwritten.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return core::fail(std::string(kCouldNotPrepareViewer));
  const std::string_view bytes(reinterpret_cast<const char*>(screenshot.bytes.data()), screenshot.bytes.size());
  if (core::write_all_and_close(fd, bytes)) return core::fail(std::string(kCouldNotPrepareViewer));
  // Kept before the viewer is asked, since the folder would otherwise go when this function
  // returns. If `open` then fails, the copy stays until newer ones push it out.
  QV_TRY(snapshots.keep(std::move(snapshot)));
  if (!open(file)) return core::fail("Could not open screenshot in the default image viewer");
  return core::ok();
}

}  // namespace quorvil::visual
