/*
 * Works on the disk state around a turn: folder entries are read one by one and filtered by type,
 * name and time, and two files can be compared byte by byte. File system errors are folded into
 * the plain result, an empty or shorter list or false, so a caller can't tell an unreadable folder
 * from an empty one. The functions share no state.
 */
#include "chat/turn_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>

#include "chat/files_modified.h"
#include "core/text.h"

namespace quorvil::chat {
namespace {

namespace fs = std::filesystem;

// Compares whole seconds first and nanoseconds only on a tie; an equal time counts as not before.
bool not_before(const struct timespec& time, std::chrono::system_clock::time_point since) {
  auto since_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since.time_since_epoch()).count();
  auto since_s = since_ns / 1'000'000'000;
  auto since_rem = since_ns % 1'000'000'000;
  // Division truncates toward zero, so a time before the epoch leaves a negative remainder: -1.5 s
  // gives -1 and -500'000'000, turned here into -2 and 500'000'000 to match timespec, whose
  // nanoseconds count upward.
  if (since_rem < 0) {
    since_rem += 1'000'000'000;
    --since_s;
  }
  if (time.tv_sec != since_s) return time.tv_sec > since_s;
  return time.tv_nsec >= since_rem;
}

}  // namespace

std::vector<ChatMessageAttachment> chat_message_attachments(const std::vector<fs::path>& paths) {
  std::vector<ChatMessageAttachment> records;
  records.reserve(paths.size());
  for (const auto& path : paths) {
    auto name = path.filename().native();
    bool normal = !name.empty() && name != "." && name != ".." && core::is_valid_utf8(name);
    records.push_back({normal ? name : "attachment", core::sanitize_utf8(path.native())});
  }
  return records;
}

std::vector<fs::path> output_files_written_since(const fs::path& folder,
                                                 const std::set<std::string, std::less<>>& leave_out,
                                                 std::chrono::system_clock::time_point since) {
  std::vector<fs::path> found;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return found;
  while (auto* entry = ::readdir(dir.get())) {
    std::string_view raw(entry->d_name);
    if (raw == "." || raw == "..") continue;
    auto path = folder / raw;
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) continue;
    // The lookup uses the sanitized name, while the path handed back keeps the raw bytes so that
    // it still opens the file.
    auto name = core::sanitize_utf8(raw);
    if (leave_out.contains(name)) continue;
    if (is_office_package_part(core::sanitize_utf8(path.native()))) continue;
    // lstat reads the link's own time, so a link made during the turn counts even when its target
    // is older.
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0 || !not_before(own.st_mtim, since)) continue;
    found.push_back(std::move(path));
  }
  return found;
}

std::set<std::string, std::less<>> folder_entry_names(const fs::path& folder) {
  std::set<std::string, std::less<>> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return names;
  while (auto* entry = ::readdir(dir.get())) {
    std::string_view raw(entry->d_name);
    if (raw != "." && raw != "..") names.emplace(raw);
  }
  return names;
}

bool same_file_bytes(const fs::path& a, const fs::path& b) {
  std::error_code ec_a, ec_b;
  if (!fs::is_regular_file(a, ec_a) || !fs::is_regular_file(b, ec_b)) return false;
  const auto size = fs::file_size(a, ec_a);
  if (ec_a || size != fs::file_size(b, ec_b) || ec_b) return false;
  std::ifstream first(a, std::ios::binary);
  std::ifstream second(b, std::ios::binary);
  if (!first || !second) return false;
  std::array<char, 64 * 1024> left{}, right{};
  // A short last read ends the loop after its bytes were compared; a file of exactly 64 KiB takes
  // a second pass that reads 0 bytes and sets eof.
  while (first && second) {
    first.read(left.data(), left.size());
    second.read(right.data(), right.size());
    if (first.gcount() != second.gcount()) return false;
    if (!std::equal(left.begin(), left.begin() + first.gcount(), right.begin())) return false;
  }
  // A stream stopped by a read error has not reached its end, so it never counts as equal.
  return first.eof() && second.eof();
}

}  // namespace quorvil::chat
