/*
 * Lists the regular files below a folder with their size and write time, and compares an earlier
 * listing with a fresh one to tell whether a file was added or rewritten.
 */
#include "todo_commands/new_file_check.h"

namespace quorvil::todo_commands {

namespace fs = std::filesystem;

OutputFolderListing list_output_folder(const fs::path& folder) {
  OutputFolderListing listing;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  // A missing folder sets `error` at once and gives an empty listing, so any file found there
  // after the turn counts as new.
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code ignored;
    if (!it->is_regular_file(ignored)) continue;
    OutputFolderFile file;
    file.size = it->file_size(ignored);
    file.written = it->last_write_time(ignored);
    listing.emplace(it->path().lexically_relative(folder).string(), file);
  }
  return listing;
}

bool made_a_file_since(const OutputFolderListing& before, const fs::path& folder) {
  // Only names present now are looked up, so a deleted file alone gives false.
  for (const auto& [name, file] : list_output_folder(folder)) {
    auto earlier = before.find(name);
    if (earlier == before.end() || earlier->second != file) return true;
  }
  return false;
}

}  // namespace quorvil::todo_commands
