// The attached files of a meeting as the document converter read them at the finish: one
// ParsedFile record per file in "data/parsed_context/<name>.json".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "storage/storage_root.h"
#include "workstream/context_files.h"

namespace quorvil::workstream {

// Every readable record of the folder, in the order the directory lists them; a missing or
// unreadable folder gives none, and a file that is not such a record is skipped.
std::vector<ParsedFile> read_parsed_context_files(const storage::StorageRoot& root, std::string_view session_id);

// Stores each record as "<file name>.json" (a second file of the same name gets "-2" before
// ".json") and removes the folder's other records, so that the folder holds these files only.
// Each file is replaced atomically; the first failure ends the step with its text.
core::Status cache_parsed_context(const storage::StorageRoot& root, std::string_view session_id,
                                  const std::vector<ParsedFile>& files);

// The attached files a meeting's prompt lists with what is known of them: each text file as it
// reads now (parse_context_files), then, in the paths' order, the stored record of each other
// path, which says whether the document could be read. Paths with neither stay for the
// prompt's list of other files.
std::vector<ParsedFile> meeting_prompt_context_files(const storage::StorageRoot& root, std::string_view session_id,
                                                     const std::vector<std::string>& paths);

}  // namespace quorvil::workstream
