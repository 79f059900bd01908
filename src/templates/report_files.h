// A meeting's visual report files: "structured-summary-<uuid>.html" in its output folder, each
// current only while summary.md is exactly the file it was made from; found, loaded (and
// brought up to the present page format) and written through a temporary file and a rename.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "storage/storage_root.h"

namespace quorvil::templates {

inline constexpr std::string_view kOutputDirUnavailable = "The meeting output directory is unavailable.";
inline constexpr std::string_view kInvalidOutputPath = "Invalid meeting output path.";

// The identity of the saved summary.
struct SummarySource {
  // SHA-256, in lower-case hex, of the modification time in nanoseconds since 1970 (16 bytes,
  // little-endian) followed by the file's bytes.
  std::string key;
  std::timespec modified{};
  std::string text;
};

struct LoadedReport {
  std::filesystem::path path;
  SummarySource source;
  std::string page;
  bool upgraded = false;
};

// "structured-summary-<id>.html".
std::string report_file_name(std::string_view report_id);

// The meeting folder's "output", created when missing; refused when it leads out of the folder.
core::Result<std::filesystem::path> resolve_meeting_output_dir(const storage::StorageRoot& root,
                                                               std::string_view meeting_id);

// summary.md beside the output folder; none when there is no such file.
core::Result<std::optional<SummarySource>> read_summary_source(const std::filesystem::path& output_dir);
// The same without the text.
core::Result<std::optional<SummarySource>> read_summary_source_key(const std::filesystem::path& output_dir);

// True when `now` is none or differs from `kept` in its modification time or key.
bool summary_source_changed(const std::optional<SummarySource>& now, const SummarySource& kept);

// The page's summary-source meta holds the key; a page without the meta counts when its file
// is not older than summary.md.
bool report_matches_summary_source(const SummarySource& source, std::string_view page, std::timespec page_modified);

// The id of the newest current report (the greater id on equal times), or none.
core::Result<std::optional<std::string>> find_current_report(const std::filesystem::path& output_dir,
                                                             const SummarySource& source);

// The report when it is current, rebuilt for the interface language and the present format.
core::Result<std::optional<LoadedReport>> load_structured_report(const std::filesystem::path& output_dir,
                                                                 std::string_view report_id,
                                                                 std::string_view ui_language,
                                                                 std::string_view meeting_created_at);

// Writes the page to a ".tmpXXXXXX" file in the folder, then renames it over the report file.
core::Status write_report_file(const std::filesystem::path& output_dir, std::string_view report_id,
                               std::string_view page);

}  // namespace quorvil::templates
