// A change of the account memory published together with files of one meeting, as one step
// that a kill cannot leave half done. The memory's writes are planned first, on files that
// keep them instead of making them (PlannedMemoryFiles). Then a record in the meeting folder
// names every write of the memory and every new file of the meeting with its content, and is
// flushed before the first of them; the memory's writes are made, the meeting's files are
// published, and the record goes. The next start finds a record that a killed process left
// and makes its writes once more, the memory's in their order and then the meeting's as one
// publication, so that both end as the whole change leaves them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "memory/memory_files.h"
#include "memory/memory_issue.h"
#include "storage/file_replace.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::memory {

// Reads see the writes made through it first, then the files below; writes are kept in their
// order and made nowhere.
class PlannedMemoryFiles final : public MemoryFiles {
 public:
  explicit PlannedMemoryFiles(MemoryFiles& below) : m_below(below) {}
  MemoryResult<std::optional<std::string>> read(const std::filesystem::path& path, std::uint64_t limit) override;
  MemoryResult<void> replace(const std::filesystem::path& path, std::string_view bytes) override;
  const std::vector<std::pair<std::filesystem::path, std::string>>& writes() const { return m_writes; }

 private:
  MemoryFiles& m_below;
  std::vector<std::pair<std::filesystem::path, std::string>> m_writes;
};

// The planned writes of one memory change, and the revisions of the vocabulary file before and
// after it. The writes are made only while the file holds one of the two: a text the user
// wrote since is kept.
struct MemoryChangeWrites {
  std::filesystem::path folder;
  std::string before_revision;
  std::string after_revision;
  std::vector<std::pair<std::filesystem::path, std::string>> writes;
};

// The record of a running publication; removed when it goes out of scope.
class MemoryPublicationRecord {
 public:
  explicit MemoryPublicationRecord(std::filesystem::path path) : m_path(std::move(path)) {}
  MemoryPublicationRecord(MemoryPublicationRecord&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}
  MemoryPublicationRecord& operator=(MemoryPublicationRecord&&) = delete;
  ~MemoryPublicationRecord();

 private:
  std::filesystem::path m_path;
};

// Writes and flushes the record in `meeting_folder` for the memory of `user`; the caller holds
// the memory lock until the record is gone. InvalidPath "Publication outside its folder" for a
// memory write outside the memory folder or a target outside the meeting folder; Io otherwise.
storage::StorageResult<MemoryPublicationRecord> record_memory_publication(
    const std::filesystem::path& meeting_folder, std::int64_t user, const MemoryChangeWrites& memory,
    const std::vector<storage::PublicationItem>& items);

// Makes the writes in their order; edit_conflict, and nothing more written, when the vocabulary
// file holds neither revision. The caller holds the memory lock.
MemoryResult<void> make_memory_writes(const MemoryChangeWrites& memory, MemoryFiles& files = disk_memory_files());

// Completes each record that a killed process left in the meeting folders of the root's
// account, and removes it; the memory's writes are skipped when its vocabulary file was changed
// since. A record that does not read as one, or names another account, is removed untouched.
// Io when a folder cannot be listed or a write fails; that record stays for the next start.
// Takes the memory lock, which a publication of this process holds from before its record is
// written until after it is removed, so that a running one is never taken for a killed one.
storage::StorageStatus finish_interrupted_memory_publications(const storage::StorageRoot& root);

}  // namespace quorvil::memory
