// The attached files of a meeting as the context parser stored them: one ParsedFile record per
// file in "data/parsed_context/<name>.json".
#pragma once

#include <string_view>
#include <vector>

#include "storage/storage_root.h"
#include "workstream/context_files.h"

namespace quorvil::workstream {

// Every readable record of the folder, in the order the directory lists them; a missing or
// unreadable folder gives none, and a file that is not such a record is skipped.
std::vector<ParsedFile> read_parsed_context_files(const storage::StorageRoot& root, std::string_view session_id);

}  // namespace quorvil::workstream
