/*
 * Replaces files by completing the new content under a temporary name in the target's folder and
 * renaming it over the target. write_file_atomic does no more than that; the durable writers all
 * end in write_file_durable_pieces, which also flushes the file before the rename and the folder
 * after it. publish_session_files stages several files, records the pending renames on disk,
 * performs them and undoes them if one fails. finish_interrupted_publications completes the
 * records a stopped process left, skipping those this process has registered as running.
 */
#include "storage/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <mutex>
#include <set>
#include <span>
#include <string>

#include "core/file_io.h"
#include "core/json.h"
#include "core/text.h"
#include "storage/file_system_seam.h"
#include "storage/temp_names.h"

namespace quorvil::storage {
namespace {

namespace fs = std::filesystem;

using core::flush_folder;
using core::flush_to_disk;
using core::write_all;
using Fd = core::UniqueFd;

// For places where the outcome is already decided and a failed removal must not replace it.
void remove_quietly(const fs::path& path) { (void)::unlink(path.c_str()); }

// A bare name such as "a.json" has an empty parent; "." gives the caller a folder it can open and
// flush.
fs::path folder_of(const fs::path& target) {
  fs::path parent = target.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// ".<name>.tmp-<pid>-<nanoseconds>"; a name that is not plain UTF-8 is replaced by data.json.
fs::path atomic_temp_path(const fs::path& target) {
  std::string name = target.filename().string();
  if (name.empty() || name == "." || name == ".." || !core::is_valid_utf8(name)) name = "data.json";
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // Checked against the range before the cast, since converting a floating value that does not fit
  // is undefined. A clock set before 1970 gives 0.
  auto nanos = std::chrono::duration_cast<std::chrono::duration<long double, std::nano>>(since_epoch).count();
  long long stamp = (nanos >= 0 && nanos <= static_cast<long double>(std::numeric_limits<long long>::max()))
                        ? static_cast<long long>(nanos)
                        : 0;
  return folder_of(target) / ("." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(stamp));
}

// Dropping this closes the descriptor but leaves the file on disk, so whoever gives up on it must
// also remove the path.
struct TempFile {
  fs::path path;
  Fd fd;
};

struct TempError {
  std::error_code code;
  std::string text;  // set instead of code for "too many temporary files exist"
};

// Creates ".tmpXXXXXX" exclusively in `folder`, owner-only.
std::expected<TempFile, TempError> create_exclusive_temp(const fs::path& folder) {
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    fs::path candidate = folder / (".tmp" + random_alphanumeric(6));
    // O_EXCL refuses a name already in use, a link included, so the file opened is a new one.
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return TempFile{candidate, Fd(fd)};
    // A taken name leads to a new random one; an interrupted open uses up an attempt as well.
    if (errno == EINTR || errno == EEXIST) continue;
    return std::unexpected(TempError{core::last_system_error(), {}});
  }
  return std::unexpected(TempError{std::make_error_code(std::errc::file_exists), kTooManyTemporaryFiles});
}

// The parts in turn, the empty ones skipped.
PieceSource parts_source(std::span<const std::string_view> parts) {
  // Holds views only: the array of parts and their bytes must outlive the source. Empty parts are
  // skipped because an empty view would end the content early: "ab", "", "cd" yields "ab", "cd"
  // and then the end.
  return [parts, index = std::size_t{0}]() mutable -> std::expected<std::string_view, std::error_code> {
    while (index < parts.size() && parts[index].empty()) ++index;
    return index < parts.size() ? parts[index++] : std::string_view();
  };
}

// Writes the pieces one after the other to a fresh exclusive temporary file in `folder` and
// flushes it; the file is removed again on failure.
std::expected<fs::path, TempError> stage_flushed(const fs::path& folder, const PieceSource& next) {
  auto temp = create_exclusive_temp(folder);
  if (!temp) return std::unexpected(temp.error());
  std::error_code ec;
  while (!ec) {
    auto piece = next();
    if (!piece) {
      ec = piece.error();
      break;
    }
    if (piece->empty()) break;
    ec = write_all(temp->fd.get(), *piece);
  }
  if (!ec) ec = flush_to_disk(temp->fd.get());
  // Closed by hand rather than by the destructor, because close can still report a failed write.
  if (!ec) ec = temp->fd.close();
  if (ec) {
    remove_quietly(temp->path);
    return std::unexpected(TempError{ec, {}});
  }
  return temp->path;
}

std::expected<fs::path, TempError> stage_flushed(const fs::path& folder, std::span<const std::string_view> parts) {
  return stage_flushed(folder, parts_source(parts));
}

// A text, when there is one, says more than the bare code and goes along with it.
SessionStorageError storage_io(const TempError& error) {
  if (!error.text.empty()) return SessionStorageError::io(error.text, error.code);
  return SessionStorageError::io(error.code);
}

CaptureRecoveryError capture_io(const TempError& error) {
  if (!error.text.empty()) return CaptureRecoveryError::io(error.text, error.code);
  return CaptureRecoveryError::io(error.code);
}

// Reads the whole file; nullopt content when nothing is there.
std::expected<std::optional<std::string>, std::error_code> read_previous(const fs::path& path) {
  Fd file = core::open_retrying(path, O_RDONLY | O_CLOEXEC);
  if (file.get() < 0) {
    // Absent is kept apart from empty: undoing a publication removes a file that was absent but
    // restores one that was empty.
    if (errno == ENOENT) return std::optional<std::string>{};
    return std::unexpected(core::last_system_error());
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(core::last_system_error());
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return std::optional<std::string>(std::move(content));
}

}  // namespace

// The caller takes over both the open descriptor and the duty to rename or remove the file.
StorageResult<TemporaryFile> create_temporary_file(const fs::path& folder) {
  auto temp = create_exclusive_temp(folder);
  if (!temp) return std::unexpected(storage_io(temp.error()));
  return TemporaryFile{std::move(temp->path), std::move(temp->fd)};
}

// Absence counts as success, so a removal can be repeated when an interrupted publication is
// finished.
std::error_code remove_file_if_present(const fs::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return core::last_system_error();
}

// Nothing is flushed here, so the new content may not survive a power cut; write_file_durable is
// for content that must.
StorageStatus write_file_atomic(const fs::path& target, std::string_view bytes) {
  fs::path temp = atomic_temp_path(target);
  // Empties a leftover of the same name but refuses a link. The mode is 0666 less the umask,
  // unlike the owner-only files of create_exclusive_temp.
  Fd file = core::open_retrying(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (file.get() < 0) return std::unexpected(SessionStorageError::io(core::last_system_error()));
  std::error_code ec = write_all(file.get(), bytes);
  if (!ec) ec = file.close();
  if (ec) {
    remove_quietly(temp);
    return std::unexpected(SessionStorageError::io(ec));
  }

  auto& seam = file_system_seam();
  ec = seam.rename(temp, target);
  if (!ec) return {};
  // This error alone earns a second rename, after the target is unlinked.
  if (ec == std::errc::file_exists) {
    (void)::unlink(target.c_str());
    ec = seam.rename(temp, target);
    if (!ec) return {};
  }
  remove_quietly(temp);
  return std::unexpected(SessionStorageError::io(ec));
}

// False when nothing is there, true for a regular file. As lstat looks at the entry itself, a link
// is Invalid even when it leads to a regular file or to nothing.
CaptureResult<bool> check_replace_target(const fs::path& path) {
  struct stat status{};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return false;
    return std::unexpected(CaptureRecoveryError::io(core::last_system_error()));
  }
  if (S_ISREG(status.st_mode)) return true;
  return std::unexpected(CaptureRecoveryError::invalid());
}

CaptureResult<void> write_file_durable(const fs::path& target, std::string_view bytes) {
  return write_file_durable_parts(target, std::span(&bytes, 1));
}

CaptureResult<void> write_file_durable_parts(const fs::path& target, std::span<const std::string_view> parts) {
  return write_file_durable_pieces(target, parts_source(parts));
}

CaptureResult<void> write_file_durable_pieces(const fs::path& target, const PieceSource& next) {
  // Tested before staging, so that a refused target costs no temporary file.
  if (auto checked = check_replace_target(target); !checked) return std::unexpected(checked.error());
  // An empty path passes the check above as absent and is caught here.
  if (target.filename().empty()) return std::unexpected(CaptureRecoveryError::invalid());
  fs::path folder = folder_of(target);
  struct stat status{};
  // The folder must already exist and be no link; it is not created here.
  if (::lstat(folder.c_str(), &status) != 0) return std::unexpected(CaptureRecoveryError::io(core::last_system_error()));
  if (!S_ISDIR(status.st_mode)) return std::unexpected(CaptureRecoveryError::invalid());

  // Staged in the target's own folder, because a rename cannot cross file systems.
  auto staged = stage_flushed(folder, next);
  if (!staged) return std::unexpected(capture_io(staged.error()));
  if (auto ec = file_system_seam().rename(*staged, target)) {
    remove_quietly(*staged);
    return std::unexpected(CaptureRecoveryError::io(ec));
  }
  // The new name is sure to survive a power cut only once the folder is flushed. If that fails,
  // the error is returned although the target already holds the new content.
  if (auto ec = flush_folder(folder)) return std::unexpected(CaptureRecoveryError::io(ec));
  return {};
}

StorageStatus write_file_durable_stored(const fs::path& target, std::string_view bytes) {
  auto written = write_file_durable(target, bytes);
  if (written) return {};
  const auto& error = written.error();
  // Invalid carries neither text nor code, so both are supplied here; other kinds pass on their
  // own.
  if (error.kind() == CaptureRecoveryError::Kind::Invalid) {
    return std::unexpected(SessionStorageError::io("not a regular file: " + target.string(),
                                                   std::make_error_code(std::errc::invalid_argument)));
  }
  return std::unexpected(SessionStorageError::io(error.detail(), error.io_code()));
}

namespace {

struct Staged {
  // Points into the caller's items, which must stay in place until the publication ends.
  const PublicationItem* item;
  // The target's old bytes, kept for undoing; none when the target did not exist.
  std::optional<std::string> previous;
  std::optional<fs::path> temp;  // none for a removal
};

// Written by PublicationRecord and searched for by finish_interrupted_publications, so both must
// agree on it.
constexpr std::string_view kRecordPrefix = ".publication-";

// The records of the publications running in this process, which recovery leaves alone.
std::mutex g_records_mutex;
// Compared as written, without resolving: a publication and a recovery must spell the folder the
// same way to find the same entry.
std::set<fs::path> g_running_records;

bool is_running_record(const fs::path& record) {
  std::lock_guard lock(g_records_mutex);
  return g_running_records.contains(record);
}

// A path of the record: relative, inside the folder.
std::optional<fs::path> inside(const fs::path& folder, const core::Json& entry) {
  if (!entry.is_string()) return std::nullopt;
  return path_inside(folder, entry.get<std::string>());
}

// The record of a publication about to rename its staged files; unregistered and removed
// when it goes out of scope.
class PublicationRecord {
 public:
  PublicationRecord() = default;
  PublicationRecord(const PublicationRecord&) = delete;
  PublicationRecord& operator=(const PublicationRecord&) = delete;
  // The file goes before its registration. The other way round, a recovery in this process could
  // pick up the record in between. An empty path means that no record was named.
  ~PublicationRecord() {
    if (m_path.empty()) return;
    remove_quietly(m_path);
    std::lock_guard lock(g_records_mutex);
    g_running_records.erase(m_path);
  }

  StorageStatus write(const fs::path& folder, const std::vector<Staged>& staged) {
    core::Json entries = core::Json::array();
    for (const auto& entry : staged) {
      // Names are stored relative to the folder: for folder "m", "m/data/a.json" becomes
      // "data/a.json". A target "n/a.json" would become "../n/a.json" and is refused.
      const fs::path target = entry.item->target.lexically_relative(folder);
      if (target.empty() || *target.begin() == "..") {
        return std::unexpected(SessionStorageError::invalid_path("Publication outside its folder"));
      }
      core::Json temp = entry.temp ? core::Json(entry.temp->lexically_relative(folder).string()) : core::Json(nullptr);
      entries.push_back(core::Json::array({std::move(temp), target.string()}));
    }
    // Set before the write, so that the destructor also clears up after a write that failed.
    m_path = folder / (std::string(kRecordPrefix) + random_alphanumeric(6));
    {
      // Registered before the file exists, so a recovery cannot meet it unregistered.
      std::lock_guard lock(g_records_mutex);
      g_running_records.insert(m_path);
    }
    // Durable, because the record must be on disk before the first rename it describes.
    return write_file_durable_stored(m_path, entries.dump());
  }

 private:
  fs::path m_path;
};

// Puts the rest of one recorded publication in place; the folders it renamed into are added
// to `touched`.
StorageStatus finish_recorded(const fs::path& folder, const core::Json& entries, std::set<fs::path>& touched) {
  // Can be run again after another interruption: entries already carried out are passed over or
  // repeated without harm. With [".tmpAb12Cd", "data/a.json"] the file is renamed if it is still
  // there; with [null, "data/b.json"] the target is removed.
  for (const auto& entry : entries) {
    const auto target = inside(folder, entry[1]);
    if (!target) continue;
    if (entry[0].is_null()) {
      if (auto ec = remove_file_if_present(*target)) return std::unexpected(SessionStorageError::io(ec));
      touched.insert(folder_of(*target));
      continue;
    }
    const auto temp = inside(folder, entry[0]);
    struct stat status {};
    // A staged file that is gone has normally been renamed already, so its entry is skipped.
    if (!temp || ::lstat(temp->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    if (auto ec = file_system_seam().rename(*temp, *target)) return std::unexpected(SessionStorageError::io(ec));
    touched.insert(folder_of(*target));
  }
  return {};
}

// Every entry a pair of a staged name (or null) and a target name.
bool is_record(const core::Json& value) {
  if (!value.is_array()) return false;
  for (const auto& entry : value) {
    if (!entry.is_array() || entry.size() != 2 || !entry[1].is_string()) return false;
    if (!entry[0].is_null() && !entry[0].is_string()) return false;
  }
  return true;
}

}  // namespace

// Judges the text alone: "data/a.json" passes, while an empty text, "/a.json", "../a.json" and
// "data/./a.json" are refused.
std::optional<fs::path> path_inside(const fs::path& folder, std::string_view text) {
  const fs::path relative(text);
  if (relative.empty() || !relative.is_relative()) return std::nullopt;
  for (const auto& part : relative) {
    if (part == ".." || part == ".") return std::nullopt;
  }
  return folder / relative;
}

// Works in three steps: stage every new content, write the record, rename. Until the record is
// written no target has changed, so an early failure only has to drop the staged files.
StorageStatus publish_session_files(const std::vector<PublicationItem>& items, const fs::path& record_folder) {
  std::vector<Staged> staged;
  staged.reserve(items.size());
  // Starts at an index because the staged files before it may already have been renamed away.
  auto discard_temps_from = [&staged](std::size_t first) {
    for (std::size_t i = first; i < staged.size(); ++i) {
      if (staged[i].temp) remove_quietly(*staged[i].temp);
    }
  };

  for (const auto& item : items) {
    // Read before any rename, since afterwards the old bytes would be gone.
    auto previous = read_previous(item.target);
    if (!previous) {
      discard_temps_from(0);
      return std::unexpected(SessionStorageError::io(previous.error()));
    }
    // An item without content asks for the removal of its target.
    if (!item.content) {
      staged.push_back({&item, std::move(*previous), std::nullopt});
      continue;
    }
    // A target that names no file in a folder: an empty path, a bare name, a path ending in '/'.
    fs::path folder = item.target.parent_path();
    if (folder.empty() || !item.target.has_filename()) {
      discard_temps_from(0);
      return std::unexpected(SessionStorageError::invalid_path("Missing summary directory"));
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
      discard_temps_from(0);
      return std::unexpected(SessionStorageError::io(ec));
    }
    const std::string_view content = *item.content;
    auto temp = stage_flushed(folder, std::span(&content, 1));
    if (!temp) {
      discard_temps_from(0);
      return std::unexpected(storage_io(temp.error()));
    }
    staged.push_back({&item, std::move(*previous), std::move(*temp)});
  }

  // The staged files' names reach the disk before the record that names them, so that after
  // a power cut a record never outlives the files it would put in place.
  std::set<fs::path> staged_folders;
  for (const auto& entry : staged) {
    if (entry.temp) staged_folders.insert(entry.temp->parent_path());
  }
  for (const auto& folder : staged_folders) {
    if (auto ec = flush_folder(folder)) {
      discard_temps_from(0);
      return std::unexpected(SessionStorageError::io(ec));
    }
  }
  // Declared outside the loop below so that it lasts through the renames and the undoing, and is
  // removed on each return that follows.
  PublicationRecord record;
  // Once this succeeds, a process that stops midway has its remaining renames completed by
  // finish_interrupted_publications.
  if (auto written = record.write(record_folder, staged); !written) {
    discard_temps_from(0);
    return written;
  }

  auto& seam = file_system_seam();
  for (std::size_t i = 0; i < staged.size(); ++i) {
    const auto& entry = staged[i];
    std::error_code ec =
        entry.temp ? seam.rename(*entry.temp, entry.item->target) : remove_file_if_present(entry.item->target);
    if (!ec) continue;

    // If the second of three items fails, i is 1: the second and third staged files are dropped,
    // and the loop below puts the first target back.
    discard_temps_from(i);
    // Put back what the earlier renames replaced, newest first. The old bytes are restored
    // as they were, text or not, and flushed like any other staged content.
    for (std::size_t j = i; j-- > 0;) {
      const auto& done = staged[j];
      // The target did not exist before, so undoing means removing it.
      if (!done.previous) {
        if (auto removed = remove_file_if_present(done.item->target)) {
          return std::unexpected(SessionStorageError::io(removed));
        }
        continue;
      }
      const std::string_view previous = *done.previous;
      auto restore = stage_flushed(folder_of(done.item->target), std::span(&previous, 1));
      // An undo step that fails ends the undoing, and its error is returned in place of the first
      // one.
      if (!restore) return std::unexpected(storage_io(restore.error()));
      if (auto renamed = seam.rename(*restore, done.item->target)) {
        remove_quietly(*restore);
        return std::unexpected(SessionStorageError::io(renamed));
      }
    }
    // The targets hold their old content again; the caller learns why the rename failed.
    return std::unexpected(SessionStorageError::io(ec));
  }

  // The renames themselves reach the disk only with their folders; a failure here leaves
  // every new content in place, so it is not reported as a failed publication.
  std::set<fs::path> folders;
  for (const auto& entry : staged) folders.insert(folder_of(entry.item->target));
  for (const auto& folder : folders) (void)flush_folder(folder);
  return {};
}

StorageStatus finish_interrupted_publications(const fs::path& folder) {
  std::vector<fs::path> records;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Collected first and handled later, since the work below renames and removes entries in the
    // folder being listed.
    if (it->path().filename().string().starts_with(kRecordPrefix) && !is_running_record(it->path())) {
      records.push_back(it->path());
    }
  }
  // A folder that does not exist has nothing to finish.
  if (ec == std::errc::no_such_file_or_directory) return {};
  if (ec) return std::unexpected(SessionStorageError::io(ec));
  for (const auto& record : records) {
    auto text = read_previous(record);
    if (!text) return std::unexpected(SessionStorageError::io(text.error()));
    // The record vanished after it was listed.
    if (!*text) continue;
    auto entries = core::parse_json(**text);
    std::set<fs::path> touched;
    // Text that does not parse or has another shape changes no target; the record is simply
    // removed below.
    if (entries && is_record(*entries)) {
      // Returning here keeps the record, so a later call can try again.
      if (auto finished = finish_recorded(folder, *entries, touched); !finished) return finished;
    }
    // Flushed before the record is removed; otherwise a power cut could lose the renames together
    // with the only note of them.
    for (const auto& renamed_into : touched) (void)flush_folder(renamed_into);
    remove_quietly(record);
    (void)flush_folder(folder);
  }
  return {};
}

}  // namespace quorvil::storage
