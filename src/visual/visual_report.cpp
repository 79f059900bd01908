/*
 * Finds a report's real location, reads it under a size cap and parses it, then draws the
 * screenshot count from the result. An absent report travels as an empty optional from the reader
 * to the counter. The remaining functions work on a reference list in memory only, so storing an
 * edited list is left to the caller.
 */
#include "visual/visual_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "core/file_io.h"
#include "core/json_depth.h"

namespace quorvil::visual {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kReportUnavailable = "Screenshot test report unavailable";
constexpr std::string_view kInvalidReport = "Invalid screenshot test report";

// Follows every link and needs the path to exist; a failure of any kind gives an empty result.
std::optional<fs::path> resolved_path(const fs::path& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return fs::path(resolved);
}

// Up to one byte past the limit, so that a longer file shows itself.
core::Result<std::string> read_report_bytes(const fs::path& path) {
  core::UniqueFd file = core::open_retrying(path, O_RDONLY | O_CLOEXEC);
  if (file.get() < 0) return core::fail(std::string(kReportUnavailable));
  // The extra byte tells a file of exactly 4194304 bytes, which passes, from a longer one, which
  // fills the buffer and fails the check after the loop.
  std::string bytes(kMaxVisualReportBytes + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    // A read may return fewer bytes than asked for, so each one continues at offset `got` until
    // end of file or a full buffer.
    const ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return core::fail(std::string(kReportUnavailable));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kMaxVisualReportBytes) return core::fail("Screenshot test report exceeds limit");
  bytes.resize(got);
  return bytes;
}

}  // namespace

core::Result<std::optional<core::Json>> read_visual_report(const fs::path& folder, std::string_view file_name) {
  const fs::path candidate = folder / file_name;
  struct stat status{};
  // This call follows links, so a link whose target is gone counts as no report.
  if (::stat(candidate.c_str(), &status) != 0) return std::optional<core::Json>();
  // Both paths are resolved, because a folder itself reached through a link would otherwise not
  // match the file's real parent.
  auto file = resolved_path(candidate);
  auto owner = resolved_path(folder);
  if (!file || !owner) return core::fail(std::string(kReportUnavailable));
  const auto name = file->filename();
  // The parent must equal the folder exactly: a file in a subfolder is refused too, while a link
  // to a neighbour in the same folder passes.
  if (name.empty() || name == "." || name == ".." || file->parent_path() != *owner) {
    return core::fail("Invalid screenshot test report path");
  }
  const auto bytes = QV_TRY(read_report_bytes(*file));
  auto value = core::parse_json_bounded_or_discarded<core::Json>(bytes);
  if (value.is_discarded()) return core::fail(std::string(kInvalidReport));
  return std::optional<core::Json>(std::move(value));
}

core::Result<std::uint64_t> report_screenshot_count(const std::optional<core::Json>& report) {
  if (!report) return std::uint64_t{0};
  if (!report->is_object()) return core::fail(std::string(kInvalidReport));
  auto found = report->find("screenshots");
  // The JSON library keeps signed and unsigned integers apart, so the sign is tested only on the
  // signed kind. A parsed 3 passes; -1 and 3.0 do not.
  const bool count = found != report->end() && found->is_number_integer() &&
                     (found->is_number_unsigned() || found->get<std::int64_t>() >= 0);
  if (!count) return core::fail(std::string(kInvalidReport));
  return found->get<std::uint64_t>();
}

bool references_use_image(const std::vector<VisualReference>& references, std::string_view image_file) {
  return std::ranges::any_of(references, [&](const auto& r) { return r.image_file == image_file; });
}

// Both fields must match, so a reference that ties the same image to another transcript id stays.
void remove_manual_reference(std::vector<VisualReference>& references, std::string_view image_file,
                             std::string_view manual_id) {
  std::erase_if(references, [&](const auto& r) { return r.image_file == image_file && r.transcript_id == manual_id; });
}

void remove_image_references(std::vector<VisualReference>& references, std::string_view image_file) {
  std::erase_if(references, [&](const auto& r) { return r.image_file == image_file; });
}

}  // namespace quorvil::visual
