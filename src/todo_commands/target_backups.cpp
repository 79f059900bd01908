/*
 * Records what target files hold before an agent turn and compares them with what they hold
 * afterwards, by SHA-256 of their bytes. take_pre_run_snapshot has to run before the turn;
 * rejected_changes_text and changed_target_records then read the files again. Where a file cannot
 * be read or has no digest, the comparison counts as not proven unchanged. The remaining functions
 * make small choices from target names and the task description.
 */
#include "todo_commands/target_backups.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "core/file_io.h"
#include "core/sha256.h"
#include "core/text.h"

namespace quorvil::todo_commands {

namespace {

bool is_ascii_alphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Lower case and without the dot: "a/Deck.PPTX" gives "pptx". A name without a dot, or with its
// only dot in front such as ".pptx", gives an empty text.
std::string extension_of(const std::string& path) {
  auto name = std::filesystem::path(path).filename().string();
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return core::to_lower_ascii(name.substr(dot + 1));
}

}  // namespace

std::optional<FileDigest> file_digest(const std::string& path) {
  auto fd = core::open_retrying(path, O_RDONLY | O_CLOEXEC);
  if (fd.get() < 0) return std::nullopt;
  core::Sha256 hash;
  // Reading in blocks of 64 KiB keeps memory use the same for a file of any size.
  std::array<char, 65536> block{};
  while (true) {
    auto count = ::read(fd.get(), block.data(), block.size());
    // A read interrupted by a signal delivered no bytes, so it is repeated. Any other error drops
    // the hash, so the digest of a partly read file is never returned.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    // Zero bytes mean the end of the file. An empty file therefore has a digest too, that of no
    // bytes, and differs from an unreadable one.
    if (count == 0) return hash.finish();
    hash.update(std::string_view(block.data(), static_cast<std::size_t>(count)));
  }
}

PreRunSnapshot take_pre_run_snapshot(const std::vector<std::string>& targets, const std::vector<TargetBackup>& records) {
  PreRunSnapshot snapshot;
  for (const auto& target : targets) {
    SnapshotEntry entry;
    struct stat status{};
    // lstat looks at the link itself, so a symbolic link fails the regular file test and its entry
    // stays not present.
    if (::lstat(target.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      const auto record = std::ranges::find(records, target, &TargetBackup::target);
      // A digest in the record saves reading the file again. A target without a record, or whose
      // record has no digest, is hashed now.
      const auto digest = record != records.end() && record->digest ? record->digest : file_digest(target);
      if (digest) {
        entry.present = true;
        entry.digest = *digest;
      }
    }
    // Added for absent targets as well: rejected_changes_text pairs targets and entries by index,
    // so skipping one would shift all that follow.
    snapshot.push_back(entry);
  }
  return snapshot;
}

std::string_view rejected_changes_text(const std::vector<std::string>& targets, const PreRunSnapshot& snapshot) {
  if (targets.size() != snapshot.size()) return kRejectedChangesUnverified;
  // The first target that fails a test settles the answer. With no targets and an empty snapshot
  // the loop does not run and the answer is unchanged.
  for (std::size_t i = 0; i < targets.size(); ++i) {
    struct stat status{};
    if (!snapshot[i].present || ::lstat(targets[i].c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
      return kRejectedChangesUnverified;
    }
    auto digest = file_digest(targets[i]);
    if (!digest || *digest != snapshot[i].digest) return kRejectedChangesUnverified;
  }
  return kRejectedChangesUnchanged;
}

std::vector<TargetBackup> changed_target_records(const std::vector<TargetBackup>& records) {
  std::vector<TargetBackup> changed;
  for (const auto& record : records) {
    auto digest = file_digest(record.target);
    if (!digest || !record.digest || *digest != *record.digest) changed.push_back(record);
  }
  return changed;
}

std::set<std::string> target_path_set(const std::vector<TargetBackup>& records) {
  std::set<std::string> paths;
  for (const auto& record : records) paths.insert(record.target);
  return paths;
}

bool needs_presentation_notes(bool task_is_presentation, const std::vector<std::string>& targets) {
  return task_is_presentation || std::ranges::any_of(targets, [](const std::string& target) {
           auto extension = extension_of(target);
           return extension == "pptx" || extension == "ppt";
         });
}

std::optional<std::size_t> find_whole_word(std::string_view text, std::string_view word) {
  if (word.empty()) return std::nullopt;
  // The search resumes one byte further, not after the word, so overlapping hits are seen. For
  // "doc" in "docx doc" the hit at 0 is refused because of the "x", and the one at 5 is returned.
  // Bytes outside ASCII count as a boundary.
  for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    bool clear_before = at == 0 || !is_ascii_alphanumeric(text[at - 1]);
    auto end = at + word.size();
    bool clear_after = end == text.size() || !is_ascii_alphanumeric(text[end]);
    if (clear_before && clear_after) return at;
  }
  return std::nullopt;
}

std::optional<std::string> default_new_file_name(todos::TaskType type, std::string_view description) {
  switch (type) {
    case todos::TaskType::Ppt: return "new.pptx";
    case todos::TaskType::Excel: return "new.xlsx";
    case todos::TaskType::Doc: {
      auto lowered = core::to_lower_ascii(description);
      auto pdf = find_whole_word(lowered, "pdf");
      auto docx = find_whole_word(lowered, "docx");
      auto doc = find_whole_word(lowered, "doc");
      if (!pdf) return "new.docx";
      if (!docx && !doc) return "new.pdf";
      // A word that was not found becomes npos, the largest position, so it never wins the
      // minimum. In "convert report.docx to pdf" docx is at 15 and pdf at 23, so the earlier docx
      // gives "new.docx"; "pdf from the docx" gives "new.pdf".
      auto first_doc = std::min(docx.value_or(std::string::npos), doc.value_or(std::string::npos));
      return *pdf < first_doc ? "new.pdf" : "new.docx";
    }
    case todos::TaskType::Code:
    case todos::TaskType::General: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace quorvil::todo_commands
