// The agent's report of the files it wrote: one fenced "files_modified" block holding a JSON
// array of {path, backupPath, summary}. The reader is strict (one bad entry discards the
// block) and linear; the block is removed from the answer before it is shown or stored.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvil::chat {

struct FilesModifiedEntry {
  std::string path;
  std::string backup_path;  // empty for a new file
  std::string summary;
  friend bool operator==(const FilesModifiedEntry&, const FilesModifiedEntry&) = default;
};

// Entries in block order; empty without a complete, valid first block.
std::vector<FilesModifiedEntry> parse_files_modified_block(std::string_view text);

// An internal part of an unpacked .docx, .pptx or .xlsx (an "xml" or "rels" file under one
// of the package folders).
bool is_office_package_part(std::string_view path);

// The text without the first complete block, trimmed; unchanged when there is none.
std::string strip_files_modified_block(std::string_view text);

// Whether an entry may become an edited-file record: its path lies inside the meeting's
// output folder, or is one of the paths this message granted (or lies inside one of them).
// The agent's text is not trusted to name any other file of the user's.
bool is_recordable_edit_path(const std::filesystem::path& path, const std::filesystem::path& output_dir,
                             const std::vector<std::filesystem::path>& granted);

}  // namespace quorvil::chat
