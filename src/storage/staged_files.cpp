/*
 * Decides which name in a meeting's output and backup folders belongs to a user's file, records
 * that in the registry, then makes the two copies. stage_files_for_agent runs the sequence for a
 * path: take the process-wide lock, find or add the registry entry, secure the backup, and only
 * then create the working copy if it is absent. The registry is read afresh from disk for each
 * staging, so the lock has to span both the read and the write. An entry is written before its
 * copies exist, so after a failed copy the next call for that source finds the entry and can
 * finish the job.
 */
#include "storage/staged_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <set>

#include "core/file_io.h"
#include "core/sha256.h"
#include "core/text.h"
#include "core/unicode_case.h"
#include "storage/file_replace.h"
#include "storage/session_record.h"

namespace quorvil::storage {

namespace fs = std::filesystem;

namespace {

// Built on first use, which C++ makes thread-safe, so callers need not care about static
// initialization order.
std::mutex& staging_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Written and read only while staging_mutex() is held. Nothing sets it back to false, so one
// poisoning lasts until the process ends.
std::atomic<bool>& staging_poisoned() {
  static std::atomic<bool> poisoned{false};
  return poisoned;
}

std::unexpected<SessionStorageError> refuse(std::string_view text) {
  return std::unexpected(SessionStorageError::invalid_path(std::string(text)));
}

std::unexpected<SessionStorageError> io_failure(std::error_code error) {
  return std::unexpected(SessionStorageError::io(error));
}

// registry is a file inside the data folder, the other three are directories; none of them has to
// exist yet.
struct MeetingPaths {
  fs::path folder;
  fs::path output;
  fs::path backup;
  fs::path registry;
};

// The id is checked before it is joined: "../x" would climb out of the root, and an absolute
// right-hand side would make the path operator drop the root altogether.
StorageResult<MeetingPaths> meeting_paths(const StorageRoot& storage, std::string_view session_id) {
  if (!is_plain_path_component(session_id)) return refuse(kInvalidSessionId);
  auto root = scoped_storage_root(storage);
  if (!root) return std::unexpected(root.error());
  auto folder = *root / session_id;
  return MeetingPaths{folder, folder / "output", folder / "backup", folder / "data" / kStagedFilesName};
}

// The canonical path, or none when canonicalizing fails for any reason.
std::optional<fs::path> canonical_or_none(const fs::path& path) {
  std::error_code ec;
  auto canonical = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return canonical;
}

// Reads until read() answers 0, since one call may deliver less than a block. A file of 10000
// bytes typically arrives as 8192, then 1808, then 0.
StorageResult<std::string> read_whole(const fs::path& path) {
  auto fd = core::open_retrying(path, O_RDONLY | O_CLOEXEC);
  if (fd.get() < 0) return io_failure(core::last_system_error());
  std::string bytes;
  char block[8192];
  while (true) {
    auto count = ::read(fd.get(), block, sizeof block);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return io_failure(core::last_system_error());
    if (count == 0) return bytes;
    bytes.append(block, static_cast<std::size_t>(count));
  }
}

// An existing source resolves to its canonical path. For a missing one the nearest existing
// ancestor is made canonical and the missing tail appended, so a deleted source can still match
// its registry entry. With /u/a a link to /v and nothing below it, /u/a/b/f.txt becomes
// /v/b/f.txt.
StorageResult<fs::path> resolve_staging_source(const fs::path& path) {
  if (path.empty()) return std::unexpected(SessionStorageError::io("cannot make an empty path absolute"));
  std::error_code ec;
  auto canonical = fs::canonical(path, ec);
  if (!ec) return canonical;
  if (ec != std::errc::no_such_file_or_directory) return io_failure(ec);
  auto absolute = path.is_absolute() ? path : fs::current_path() / path;
  // The missing tail is joined as text, and text cannot tell where ".." leads when the part before
  // it might be a link.
  for (const auto& part : absolute) {
    if (part == "..") return refuse("Cannot resolve an unavailable staging source through parent traversal");
  }
  for (auto ancestor = absolute.parent_path();; ancestor = ancestor.parent_path()) {
    auto found = fs::canonical(ancestor, ec);
    if (!ec) return found / absolute.lexically_relative(ancestor);
    // Only "not found" lets the climb go on; another failure, such as denied permission, says
    // nothing about whether the folder exists.
    if (ec != std::errc::no_such_file_or_directory) return io_failure(ec);
    if (ancestor == ancestor.root_path() || ancestor.empty()) break;
  }
  return refuse("Cannot resolve unavailable staging source");
}

// Steps 5 and 6: the source is an entry's working copy or an entry's source.
StorageResult<std::optional<StagedFile>> registered_entry(const MeetingPaths& paths, const StagedFiles& registry,
                                                          const fs::path& canonical_source) {
  const StagedFile* found = nullptr;
  // Working copies are tried first, so passing the meeting's own output/a.txt back in finds the
  // entry of a.txt instead of registering the copy as a new source. A failed existence check
  // counts as no match here; for the entry finally chosen, the independence check below reports
  // it.
  for (const auto& entry : registry.files) {
    auto output = paths.output / entry.file_name;
    auto exists = regular_file_exists(output);
    if (exists && *exists && canonical_or_none(output) == canonical_source) {
      found = &entry;
      break;
    }
  }
  if (found == nullptr) {
    // An exact text comparison, which works because entries are stored with canonical sources. It
    // also finds an entry whose working copy is gone.
    auto it = std::ranges::find(registry.files, canonical_source.string(), &StagedFile::source);
    if (it != registry.files.end()) found = &*it;
  }
  if (found == nullptr) return std::optional<StagedFile>{};
  // Repeated on every hit, because links may have been made between the files since the entry was
  // written.
  auto checked = check_staging_independence(found->source, paths.output / found->file_name, paths.backup / found->file_name);
  if (!checked) return std::unexpected(checked.error());
  return std::optional<StagedFile>{*found};
}

// Two paths that both fail to resolve compare equal, so name_owned calls this only once the new
// name is known to exist in that folder.
bool same_canonical(const fs::path& a, const fs::path& b) { return canonical_or_none(a) == canonical_or_none(b); }

// "Report.txt" owns "report.txt" too. The canonical comparison adds names that differ as text but
// resolve to one file.
bool name_owned(const MeetingPaths& paths, const StagedFiles& registry, const std::string& name, bool out_exists,
                bool bak_exists) {
  for (const auto& entry : registry.files) {
    if (core::equal_ignoring_case(entry.file_name, name)) return true;
    if (out_exists && same_canonical(paths.output / entry.file_name, paths.output / name)) return true;
    if (bak_exists && same_canonical(paths.backup / entry.file_name, paths.backup / name)) return true;
  }
  return false;
}

// The prefix depends only on the canonical source, so the same source always gets the same
// collision name. It is 16 hex digits and two dashes: "a.txt" grows from 5 to 23 characters.
StorageResult<std::string> collision_name(const MeetingPaths& paths, const StagedFiles& registry,
                                          const fs::path& canonical_source, const std::string& name) {
  auto collision = core::sha256_hex(canonical_source.string()).substr(0, 16) + "--" + name;
  bool taken = std::ranges::any_of(registry.files, [&](const StagedFile& entry) {
    return core::equal_ignoring_case(entry.file_name, collision);
  });
  for (const auto* folder : {&paths.output, &paths.backup}) {
    struct stat status{};
    // lstat does not follow links, so even a dangling link counts as occupying the name.
    if (::lstat((*folder / collision).c_str(), &status) == 0) taken = true;
  }
  if (taken) return refuse("Staging collision destination is already owned or occupied");
  return collision;
}

// Step 12: a leftover copy with no entry is adopted only when the meeting's context files
// single out this source under this name and the leftover's bytes are the source's.
StorageStatus adopt_legacy_copy(const StorageRoot& storage, std::string_view session_id, const MeetingPaths& paths,
                                const fs::path& canonical_source, const std::string& name, bool bak_exists) {
  auto record = load_session_metadata(storage, session_id);
  if (!record) return std::unexpected(record.error());
  // A set of canonical paths, so one file listed twice still counts once, while two different
  // files of the same name make two members and are refused.
  std::set<fs::path> named;
  auto lowered = core::to_lower_unicode(name);
  for (const auto& context : record->context_files) {
    if (core::to_lower_unicode(fs::path(context).filename().string()) != lowered) continue;
    std::error_code ec;
    auto canonical = fs::canonical(context, ec);
    if (ec) return io_failure(ec);
    named.insert(canonical);
  }
  if (named.size() != 1 || *named.begin() != canonical_source) {
    return refuse("Legacy staged file ownership cannot be proven; original and existing work are unchanged");
  }
  // With both copies present only the backup is compared, since the working copy may already hold
  // edits.
  auto leftover = read_whole(bak_exists ? paths.backup / name : paths.output / name);
  if (!leftover) return std::unexpected(leftover.error());
  auto original = read_whole(canonical_source);
  if (!original) return std::unexpected(original.error());
  if (*leftover != *original) return refuse("Legacy backup/source ownership cannot be proven; existing bytes are unchanged");
  return {};
}

// The check runs before the entry is added, so a refused entry never reaches the file. The whole
// registry is rewritten each time, from a copy that already holds the earlier entries.
StorageResult<StagedSource> register_source(const MeetingPaths& paths, StagedFiles registry, StagedFile entry) {
  auto checked = check_staging_independence(entry.source, paths.output / entry.file_name, paths.backup / entry.file_name);
  if (!checked) return std::unexpected(checked.error());
  registry.files.push_back(entry);
  std::error_code ec;
  fs::create_directories(paths.registry.parent_path(), ec);
  if (ec) return io_failure(ec);
  auto written = write_file_durable_stored(paths.registry, staged_files_text(registry));
  if (!written) return std::unexpected(written.error());
  return StagedSource{std::move(entry), true};
}

}  // namespace

// Takes over a mutex that lock() has already locked. The count of exceptions in flight is kept for
// the destructor to compare with.
StagingGuard::StagingGuard() : m_held(true), m_exceptions(std::uncaught_exceptions()) {}

// The source guard gives up its hold, so the mutex is unlocked exactly once however often the
// guard is moved on its way out of lock().
StagingGuard::StagingGuard(StagingGuard&& other) noexcept
    : m_held(std::exchange(other.m_held, false)), m_exceptions(other.m_exceptions) {}

// Compares counts instead of testing for any exception: a guard made while one exception is
// unwinding starts at 1 and poisons only if it is destroyed at 2. Returning an error value does
// not poison. The flag is set before the unlock so that the next holder sees it.
StagingGuard::~StagingGuard() {
  if (!m_held) return;
  if (std::uncaught_exceptions() > m_exceptions) staging_poisoned() = true;
  staging_mutex().unlock();
}

StorageResult<StagingGuard> StagingGuard::lock() {
  staging_mutex().lock();
  // Tested after locking, since the previous holder may have set the flag while this thread
  // waited. No guard exists yet, so the refusal must unlock by hand.
  if (staging_poisoned()) {
    staging_mutex().unlock();
    return refuse(kStagingLockUnavailable);
  }
  return StagingGuard{};
}

StorageResult<StagedSource> stage_source_file(const StorageRoot& storage, std::string_view session_id,
                                              const fs::path& source_path) {
  auto name = source_path.filename().string();
  if (!is_plain_path_component(name) || !core::is_valid_utf8(name)) return refuse("Staging filename must be valid UTF-8");
  auto paths = QV_TRY(meeting_paths(storage, session_id));
  auto registry = QV_TRY(load_staged_files(paths.folder));
  QV_TRY(check_staged_files(registry));
  auto canonical_source = QV_TRY(resolve_staging_source(source_path));
  if (!core::is_valid_utf8(canonical_source.string())) return refuse("Staging source path must be valid UTF-8");
  // Looked up before the source is required to exist, so a registered file that the user has since
  // deleted still answers with its entry.
  if (auto existing = QV_TRY(registered_entry(paths, registry, canonical_source))) return StagedSource{*existing, false};
  std::error_code ec;
  auto status = fs::status(canonical_source, ec);
  if (ec) return io_failure(ec);
  if (!fs::is_regular_file(status)) return refuse("Staging source must be a regular file");
  bool out_exists = QV_TRY(regular_file_exists(paths.output / name));
  bool bak_exists = QV_TRY(regular_file_exists(paths.backup / name));
  if (name_owned(paths, registry, name, out_exists, bak_exists)) {
    auto collision = QV_TRY(collision_name(paths, registry, canonical_source, name));
    return register_source(paths, std::move(registry), StagedFile{canonical_source.string(), collision});
  }
  // The source lies directly in the output folder and has no backup: it is its own working copy,
  // so there is no leftover whose ownership needs proof.
  bool own_working_copy = out_exists && !bak_exists && canonical_or_none(paths.output) == canonical_source.parent_path();
  if ((out_exists || bak_exists) && !own_working_copy) {
    QV_TRY(adopt_legacy_copy(storage, session_id, paths, canonical_source, name, bak_exists));
  }
  return register_source(paths, std::move(registry), StagedFile{canonical_source.string(), name});
}

// An existing backup is returned untouched, even if the source has changed since.
StorageResult<fs::path> ensure_staged_backup(const StorageRoot& storage, std::string_view session_id,
                                             const StagedFile& entry, bool newly_registered) {
  auto paths = QV_TRY(meeting_paths(storage, session_id));
  auto backup = paths.backup / entry.file_name;
  if (QV_TRY(regular_file_exists(backup))) return backup;
  auto output = paths.output / entry.file_name;
  // An older entry with a working copy but no backup is refused, unless that working copy is the
  // source itself. A new entry skips this, because stage_source_file has just found the output
  // absent, equal to the source, or the source itself.
  if (!newly_registered && QV_TRY(regular_file_exists(output))) {
    std::error_code ec;
    auto canonical = fs::canonical(output, ec);
    if (ec) return io_failure(ec);
    if (canonical.string() != entry.source) return refuse("Mapped original backup is missing; refusing to back up edited output");
  }
  std::error_code ec;
  fs::create_directories(paths.backup, ec);
  if (ec) return io_failure(ec);
  QV_TRY(copy_file_exclusive(entry.source, backup));
  return backup;
}

// Only the text after the last dot counts, in any case: "a.tar.MP3" passes as mp3. A name such as
// ".mp3", whose only dot comes first, has no extension.
bool is_unstaged_media_path(std::string_view path) {
  static const std::set<std::string, std::less<>> kMedia = {"mp3", "wav", "m4a",  "ogg", "aac", "wma",
                                                            "mp4", "mov", "avi",  "mkv", "png", "jpg",
                                                            "gif", "flac", "webm", "jpeg", "webp"};
  auto name = fs::path(path).filename().string();
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return kMedia.contains(core::to_lower_ascii(name.substr(dot + 1)));
}

StorageResult<std::vector<std::string>> stage_files_for_agent(const std::vector<std::string>& paths,
                                                              const StorageRoot& storage, std::string_view session_id) {
  std::vector<std::string> staged;
  for (const auto& path : paths) {
    if (is_unstaged_media_path(path)) {
      staged.push_back(path);
      continue;
    }
    // Held for one file and released before the next, so other stagings can come in between. Files
    // staged before an error stay staged and registered.
    auto guard = QV_TRY(StagingGuard::lock());
    auto source = QV_TRY(stage_source_file(storage, session_id, path));
    // Must come before the working copy. Were the output made first and the backup then failed,
    // the next call would find an output without a backup and refuse it.
    QV_TRY(ensure_staged_backup(storage, session_id, source.entry, source.newly_registered));
    auto meeting = QV_TRY(meeting_paths(storage, session_id));
    auto working = meeting.output / source.entry.file_name;
    // An existing working copy is kept as it is, together with any edits made to it.
    if (!QV_TRY(regular_file_exists(working))) {
      std::error_code ec;
      fs::create_directories(meeting.output, ec);
      if (ec) return io_failure(ec);
      QV_TRY(copy_file_exclusive(source.entry.source, working));
    }
    staged.push_back(working.string());
  }
  return staged;
}

}  // namespace quorvil::storage
