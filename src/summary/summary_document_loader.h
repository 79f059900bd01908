// Reading a meeting's summary document: handed out only while summary.md, data/notes.json
// and data/summary_citations.json are exactly what the document's last publication wrote.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "summary/summary_document.h"

namespace quorvil::summary {

std::filesystem::path summary_document_path(const storage::StorageRoot& root, std::string_view session_id);

// None when there is no document, when it is unreadable as a document (logged as a warning)
// or when a published file no longer matches it; Io when a file cannot be read. Only reads.
storage::StorageResult<std::optional<Document>> load_summary_document(const storage::StorageRoot& root,
                                                                       std::string_view session_id);

}  // namespace quorvil::summary
