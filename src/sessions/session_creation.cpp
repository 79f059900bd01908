/*
 * Makes a meeting on disk: an id is built from the UTC second and the name, a folder is claimed
 * under it, the child folders follow and the record is written last. A failure on the way can
 * therefore leave a folder without a record. The name is stored unchanged; just the id is cut and
 * cleaned.
 */
#include "sessions/session_creation.h"

#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <date/date.h>

#include "core/code_points.h"
#include "core/utc_stamp.h"
#include "storage/session_record.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kNameChars = 50;
// The last suffix tried is "-10000"; if that folder exists too, creation fails with the "already
// exists" error.
constexpr int kMaxIdSuffix = 10000;

// Must be called before anything else can overwrite errno.
std::error_code errno_code() { return std::error_code(errno, std::generic_category()); }

}  // namespace

std::string build_session_id(core::SystemTime now, std::string_view name) {
  std::u32string points = core::utf8_to_code_points(name);
  // Cut by code points, not bytes, so a multi-byte character is not split.
  if (points.size() > kNameChars) points.resize(kNameChars);
  // "Team: Q3/plan" becomes "Team__Q3_plan". Slashes and dots are replaced as well, so the id
  // stays a single folder name.
  for (auto& c : points) {
    if (!core::is_unicode_alphanumeric(c) && c != U'-') c = U'_';
  }
  // Without the rounding down to whole seconds, %S would also print the fraction.
  return date::format("%Y-%m-%d_%H%M%S", std::chrono::floor<std::chrono::seconds>(now)) + "_" +
         core::code_points_to_utf8(points);
}

std::string default_session_name(core::SystemTime now) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[32];
  std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return std::string(text, length);
}

storage::StorageResult<storage::SessionMetadata> create_session_storage(const storage::StorageRoot& root, std::string_view name,
                                                      bool name_is_provisional, storage::SessionState state) {
  auto account_folder = scoped_storage_root(root);
  if (!account_folder) return std::unexpected(account_folder.error());

  std::string base_id = build_session_id(core::now_utc(), name);
  std::error_code ec;
  fs::create_directories(*account_folder, ec);
  if (ec) return std::unexpected(storage::SessionStorageError::io(ec));

  // Claim the folder exclusively, so two meetings never share one.
  std::string id = base_id;
  fs::path folder;
  for (int suffix = 1;; ++suffix) {
    if (suffix > 1) id = base_id + "-" + std::to_string(suffix);
    folder = *account_folder / id;
    // create_directories would accept an existing folder, whereas mkdir fails with EEXIST and so
    // shows who came first.
    if (::mkdir(folder.c_str(), 0777) == 0) break;
    if (errno == EINTR) {
      // An interrupted call is repeated with the same id: suffix 2 drops to 1 and the loop raises
      // it to 2 again.
      --suffix;
      continue;
    }
    if (errno != EEXIST || suffix >= kMaxIdSuffix) return std::unexpected(storage::SessionStorageError::io(errno_code()));
  }
  for (const char* child : {"backup", "output", "data"}) {
    fs::create_directories(folder / child, ec);
    if (ec) return std::unexpected(storage::SessionStorageError::io(ec));
  }

  storage::SessionMetadata record;
  // The claimed id, including a suffix such as "-2", so that record and folder agree.
  record.id = id;
  record.name = std::string(name);
  record.state = state;
  record.created_at = core::format_utc_stamp(core::now_utc());
  record.updated_at = record.created_at;
  record.name_is_provisional = name_is_provisional;
  if (auto saved = save_session_metadata(root, record); !saved) return std::unexpected(saved.error());
  return record;
}

}  // namespace quorvil::sessions
