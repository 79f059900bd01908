#include "sidecars/run_folder.h"

#include <fcntl.h>
#include <sys/file.h>

#include <fmt/format.h>

namespace quorvil::sidecars {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kRunPrefix = "run-";
constexpr std::size_t kRunNameChars = 10;
constexpr std::string_view kHoldFile = ".held";

core::UniqueFd open_hold(const fs::path& folder, int flags) {
  return core::open_retrying(folder / kHoldFile, flags | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
}

}  // namespace

core::Result<RunFolder> make_run_folder(const fs::path& parent) {
  remove_abandoned_run_folders(parent);
  auto made = core::create_private_dir(parent, kRunPrefix, kRunNameChars, 0700);
  if (!made) return core::fail(fmt::format("no temporary folder in {}: {}", parent.string(), made.error().message));
  RunFolder run{std::move(*made), core::UniqueFd()};
  run.hold = open_hold(run.path(), O_CREAT | O_EXCL);
  if (run.hold.get() < 0 || ::flock(run.hold.get(), LOCK_EX | LOCK_NB) != 0) {
    return core::fail(fmt::format("temporary folder {} not held: {}", run.path().string(),
                                  core::last_system_error().message()));
  }
  return run;
}

void remove_abandoned_run_folders(const fs::path& parent) {
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path folder = it->path();
    if (!folder.filename().string().starts_with(kRunPrefix) || !it->is_directory(ec) || it->is_symlink(ec)) continue;
    // A folder without its file is one being made (or made by a run that was ended at once):
    // only a folder whose file is there and free was left by a run that is over.
    core::UniqueFd hold = open_hold(folder, 0);
    if (hold.get() < 0 || ::flock(hold.get(), LOCK_EX | LOCK_NB) != 0) continue;
    std::error_code removal;
    fs::remove_all(folder, removal);
  }
}

}  // namespace quorvil::sidecars
