// The tagged source form of a summary: its pieces written back as Markdown with the reference
// tags the parser reads (a speaker with a fallback as "<@speaker:...|fallback>").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "summary/summary_document.h"

namespace quorvil::summary {

std::string summary_pieces_source(const std::vector<Piece>& pieces);

// The body of the meeting's usable summary document in tagged source form; none without one.
storage::StorageResult<std::optional<std::string>> summary_document_source(const storage::StorageRoot& root,
                                                                            std::string_view session_id);

}  // namespace quorvil::summary
