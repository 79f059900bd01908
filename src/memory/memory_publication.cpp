/*
 * Makes a change of the memory and of one meeting's files repeatable after a kill.
 * record_memory_publication stores the whole change, with contents in base64, as one JSON record
 * in the meeting folder; the record object removes that file when it is destroyed. At the next
 * start finish_interrupted_memory_publications looks through the account's meeting folders, reads
 * each record back, repeats its writes through make_memory_writes and publish_session_files, and
 * then deletes it. Repeating is harmless because a record holds full contents, not differences.
 * The memory lock separates running publications from abandoned ones.
 */
#include "memory/memory_publication.h"

#include <mutex>

#include "core/base64.h"
#include "core/file_io.h"
#include "core/json.h"
#include "memory/account_memory.h"
#include "memory/vocabulary_file.h"
#include "storage/temp_names.h"

namespace quorvil::memory {
namespace {

namespace fs = std::filesystem;
using storage::SessionStorageError;

constexpr std::string_view kRecordPrefix = ".memory-publication-";

SessionStorageError outside_error() { return SessionStorageError::invalid_path("Publication outside its folder"); }

std::string encoded(std::string_view bytes) {
  return core::base64_encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::optional<std::string> decoded(const core::Json& value) {
  if (!value.is_string()) return std::nullopt;
  auto bytes = core::base64_decode(value.get_ref<const std::string&>());
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// The match is on the whole name, so a recorded name with a folder part such as "../x" can never
// pass as a memory file.
bool is_memory_file(std::string_view name) {
  return name == kVocabularyFileName || name == kPreviousVocabularyFileName || name == kStateFileName;
}

// Each entry a pair of a name and its encoded content, in order.
using Entries = std::vector<std::pair<std::string, std::string>>;

// One malformed pair rejects the whole list, so a record is never carried out in part.
std::optional<Entries> read_entries(const core::Json& value) {
  if (!value.is_array()) return std::nullopt;
  Entries out;
  for (const auto& entry : value) {
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string()) return std::nullopt;
    auto bytes = decoded(entry[1]);
    if (!bytes) return std::nullopt;
    out.emplace_back(entry[0].get<std::string>(), std::move(*bytes));
  }
  return out;
}

struct Recorded {
  std::int64_t user = 0;
  MemoryChangeWrites memory;
  std::vector<storage::PublicationItem> items;
};

// The record's text read back; none when it is not a record of a publication in this folder.
std::optional<Recorded> read_record(std::string_view text, const fs::path& meeting_folder) {
  auto json = core::parse_json(text);
  if (!json || !json->is_object()) return std::nullopt;
  const auto& value = *json;
  if (!value.contains("user") || !value["user"].is_number_integer()) return std::nullopt;
  for (const char* key : {"before", "after"}) {
    if (!value.contains(key) || !value[key].is_string()) return std::nullopt;
  }
  auto memory = value.contains("memory") ? read_entries(value["memory"]) : std::nullopt;
  auto meeting = value.contains("meeting") ? read_entries(value["meeting"]) : std::nullopt;
  if (!memory || !meeting) return std::nullopt;

  Recorded out;
  out.user = value["user"].get<std::int64_t>();
  // The folder is derived from the user id and not read from the record, which holds bare file
  // names for the memory.
  out.memory.folder = memory_dir(out.user);
  out.memory.before_revision = value["before"].get<std::string>();
  out.memory.after_revision = value["after"].get<std::string>();
  for (auto& [name, bytes] : *memory) {
    if (!is_memory_file(name)) return std::nullopt;
    out.memory.writes.emplace_back(out.memory.folder / name, std::move(bytes));
  }
  for (auto& [name, bytes] : *meeting) {
    // Meeting names may be relative paths, so each is checked against the meeting folder again
    // when it is read back; one that fails drops the whole record.
    auto target = storage::path_inside(meeting_folder, name);
    if (!target) return std::nullopt;
    out.items.push_back({std::move(*target), std::move(bytes)});
  }
  return out;
}

// Puts the rest of one recorded publication in place.
storage::StorageStatus finish_recorded(const fs::path& meeting_folder, const Recorded& recorded) {
  auto written = make_memory_writes(recorded.memory);
  // A conflict means the vocabulary file was changed since the record was made. The memory is then
  // left alone, but the meeting's files are still published; any other error stops here and keeps
  // the record.
  if (!written && written.error() != MemoryIssue::EditConflict) {
    return std::unexpected(SessionStorageError::io("memory write failed: " + memory_issue_code(written.error()),
                                                   std::make_error_code(std::errc::io_error)));
  }
  return storage::publish_session_files(recorded.items, meeting_folder);
}

// The caller holds the memory lock, under which this process makes and removes its own
// records: every record found here was left by a process that is gone.
storage::StorageStatus finish_folder(const fs::path& meeting_folder, std::optional<std::int64_t> account) {
  // The names are collected before any work, because the loop below deletes records and publishes
  // files in the folder being listed.
  std::vector<fs::path> records;
  std::error_code ec;
  for (fs::directory_iterator it(meeting_folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->path().filename().string().starts_with(kRecordPrefix) && it->is_regular_file(kind)) {
      records.push_back(it->path());
    }
  }
  if (ec) return std::unexpected(SessionStorageError::io(ec));
  for (const auto& record : records) {
    auto text = core::read_text_file(record);
    if (!text) return std::unexpected(SessionStorageError::io(text.error().message, std::make_error_code(std::errc::io_error)));
    auto recorded = read_record(*text, meeting_folder);
    // A record that does not parse or belongs to another user skips the writes and falls through
    // to the removal.
    if (recorded && (!account || *account == recorded->user)) {
      // Returning before the removal keeps the record, so the next start tries again.
      if (auto finished = finish_recorded(meeting_folder, *recorded); !finished) return finished;
    }
    (void)storage::remove_file_if_present(record);
    (void)core::flush_folder(meeting_folder);
  }
  return {};
}

}  // namespace

MemoryResult<std::optional<std::string>> PlannedMemoryFiles::read(const fs::path& path, std::uint64_t limit) {
  // Searches from the newest write back, so of two planned writes to one path the second is what a
  // read sees.
  for (auto it = m_writes.rbegin(); it != m_writes.rend(); ++it) {
    if (it->first != path) continue;
    // Planned content is held to the reader's limit too, so an oversized file shows up while
    // planning and not after it has been written.
    if (it->second.size() > limit) return std::unexpected(MemoryIssue::Oversized);
    return std::optional(it->second);
  }
  return m_below.read(path, limit);
}

MemoryResult<void> PlannedMemoryFiles::replace(const fs::path& path, std::string_view bytes) {
  m_writes.emplace_back(path, std::string(bytes));
  return {};
}

// An empty path marks a record that was moved from, which must not delete the file now owned by
// its successor. Flushing the folder makes the removal itself last, so the next start does not
// find a finished publication.
MemoryPublicationRecord::~MemoryPublicationRecord() {
  if (m_path.empty()) return;
  (void)storage::remove_file_if_present(m_path);
  (void)core::flush_folder(m_path.parent_path());
}

storage::StorageResult<MemoryPublicationRecord> record_memory_publication(
    const fs::path& meeting_folder, std::int64_t user, const MemoryChangeWrites& memory,
    const std::vector<storage::PublicationItem>& items) {
  core::Json written = core::Json::array(), published = core::Json::array();
  for (const auto& [path, bytes] : memory.writes) {
    // The path must lie directly in the memory folder under one of the known names, because only
    // the file name is recorded and read_record refuses other names.
    if (path.parent_path() != memory.folder || !is_memory_file(path.filename().string())) {
      return std::unexpected(outside_error());
    }
    written.push_back(core::Json::array({path.filename().string(), encoded(bytes)}));
  }
  for (const auto& item : items) {
    // The path is computed from the names alone without touching the disk, so the target need not
    // exist yet. Targets are recorded relative to the meeting folder, the form that read_record
    // resolves.
    const fs::path target = item.target.lexically_relative(meeting_folder);
    // An item without content cannot be repeated from the record, so it is refused along with
    // targets outside the folder.
    if (!item.content || target.empty() || !storage::path_inside(meeting_folder, target.string())) {
      return std::unexpected(outside_error());
    }
    published.push_back(core::Json::array({target.string(), encoded(*item.content)}));
  }
  core::Json record = {{"user", user},
                       {"before", memory.before_revision},
                       {"after", memory.after_revision},
                       {"memory", std::move(written)},
                       {"meeting", std::move(published)}};
  const fs::path path = meeting_folder / (std::string(kRecordPrefix) + storage::random_alphanumeric(6));
  // The record must be durable before the caller makes the first write. If storing it fails,
  // whatever was left under that name is removed, so that no partial record stays behind.
  if (auto stored = storage::write_file_durable_stored(path, record.dump()); !stored) {
    (void)storage::remove_file_if_present(path);
    return std::unexpected(stored.error());
  }
  return MemoryPublicationRecord(path);
}

MemoryResult<void> make_memory_writes(const MemoryChangeWrites& memory, MemoryFiles& files) {
  for (const auto& [path, bytes] : memory.writes) {
    auto text = read_vocabulary_file(memory.folder, files);
    if (!text) return std::unexpected(text.error());
    const std::string revision = vocabulary_revision(*text);
    // The revision is checked before each write, because one of the writes may be the vocabulary
    // file itself. With revisions "a" before and "b" after, the file reads "a" until that write
    // and "b" from then on. A repeat after a kill may start at either and passes; a third revision
    // stops the remaining writes.
    if (revision != memory.before_revision && revision != memory.after_revision) {
      return std::unexpected(MemoryIssue::EditConflict);
    }
    if (auto replaced = files.replace(path, bytes); !replaced) return replaced;
  }
  return {};
}

storage::StorageStatus finish_interrupted_memory_publications(const storage::StorageRoot& root) {
  auto account = storage::account_storage_root(root);
  if (!account) {
    // With nobody signed in there is no account folder to look through, which is no failure.
    if (account.error().kind() == SessionStorageError::Kind::NotSignedIn) return {};
    return std::unexpected(account.error());
  }
  std::vector<fs::path> folders;
  std::error_code ec;
  for (fs::directory_iterator it(account->path(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    // Links to folders are skipped, so the search stays within the account's own folders.
    if (it->is_directory(kind) && !it->is_symlink(kind)) folders.push_back(it->path());
  }
  // An account without a folder yet has nothing to finish.
  if (ec == std::errc::no_such_file_or_directory) return {};
  if (ec) return std::unexpected(SessionStorageError::io(ec));
  storage::StorageStatus outcome;
  for (const auto& folder : folders) {
    // The lock is taken anew for each folder, so other memory work can run between two of them.
    std::lock_guard lock(memory_lock());
    // The first error is kept as the answer, but the remaining folders are still worked through.
    if (auto finished = finish_folder(folder, account->user_id()); !finished && outcome) outcome = finished;
  }
  return outcome;
}

}  // namespace quorvil::memory
