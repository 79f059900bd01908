// A meeting's summary or transcript written as a Word document into its "output" folder:
// the source read under the speaker storage lock, refused when there is nothing worth
// exporting, converted, and put in place by one rename so the target holds the old or the
// new document.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "storage/storage_root.h"

namespace quorvil::sessions {

enum class ExportKind { Summary, Transcript };

// "summary" or "transcript" exactly; none otherwise.
std::optional<ExportKind> parse_export_kind(std::string_view text);
std::string_view export_kind_name(ExportKind kind);  // "summary", "transcript"

inline constexpr std::string_view kNoTranscriptToExport = "No transcript to export.";
inline constexpr std::string_view kNoSummaryToExport = "No meeting summary to export.";
inline constexpr std::string_view kTranscriptChangedSinceSummary =
    "The transcript changed. Regenerate the summary before exporting it.";

// "{cleaned name} - Summary.docx": characters file systems refuse become spaces, white space
// runs collapse, and the whole name fits 255 UTF-16 code units without splitting a character.
std::string export_docx_file_name(std::string_view meeting_name, ExportKind kind);

// False for an empty text, an "[APIError]" text and a short quota failure without a heading.
bool summary_is_exportable(std::string_view text);

// Blocking. The written document's path, or the message the user sees. Two exports into one
// "output" folder take turns.
core::Result<std::filesystem::path> write_meeting_export(const storage::StorageRoot& root, std::string_view session_id,
                                                         std::string_view meeting_name, ExportKind kind);

}  // namespace quorvil::sessions
