/*
 * Converts the fixture documents one after another and notes each step in a single JSON record,
 * which the reading half turns into a failure code. run_parser_worker locates the copied bundle,
 * creates the progress file and passes its descriptor to convert_fixture for each format; the
 * first failure ends the run. The completion marker is created only after the last format has
 * succeeded. read_parser_progress accepts only a record whose format, phase and count agree.
 */
#include "selfcheck/parser_worker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_io.h"
#include "core/json_read.h"
#include "core/json_strict.h"
#include "core/json_write.h"
#include "selfcheck/check_code.h"
#include "selfcheck/contained_paths.h"
#include "selfcheck/runtime_isolation.h"
#include "selfcheck/runtime_report.h"
#include "storage/session_record.h"
#include "vocabulary/document_conversion.h"

namespace quorvil::selfcheck {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kProgressLimit = 2048;
constexpr std::string_view kReportFailed = "parser_report_failed";

// The index is also the number of formats that come before this one: "docx" gives 3, after txt, md
// and html.
std::optional<std::size_t> format_index(std::string_view format) {
  for (std::size_t i = 0; i < kFixtureFormats.size(); ++i) {
    if (kFixtureFormats[i] == format) return i;
  }
  return std::nullopt;
}

// lstat does not follow a link, so a symbolic link in a fixture's place is refused even if it
// leads to a regular file.
bool is_plain_fixture(const fs::path& path, const fs::path& root) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && is_path_within(path, root);
}

bool holds_sentinel(const vocabulary::ParsedFile& file) {
  std::string text;
  for (const auto& page : file.pages) {
    if (!text.empty()) text += '\n';
    text += page.content;
  }
  return text.find(kDocumentSentinel) != std::string::npos;
}

// O_EXCL makes a marker that already exists a failure, so one left by an earlier run cannot stand
// for this one. The result of close counts too, since a write error may surface only there.
core::Status create_complete_marker(const fs::path& root) {
  core::UniqueFd fd(core::open_retrying(root / kParserCompleteFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0 || core::write_all(fd.get(), kParserCompleteContent) || fd.close()) {
    return check_failure(kReportFailed);
  }
  return core::ok();
}

// One format: started, then complete, or the record and code of where it stopped.
core::Status convert_fixture(int progress, const fs::path& root, const fs::path& copy, std::size_t index) {
  const std::string_view format = kFixtureFormats[index];
  if (auto written = write_parser_progress(progress, format, "started", index); !written) return written;
  const fs::path fixture = root / "fixtures" / ("owned." + std::string(format));
  if (!is_plain_fixture(fixture, root)) return check_failure("parser_fixture_invalid");
  // Text and Markdown may convert without any program being proposed. For the other formats, a
  // conversion that never asks the filter ends as "external_runtime".
  bool inside = format == "txt" || format == "md";
  vocabulary::ConversionOptions options;
  // Each program proposed overwrites `inside`, so the last answer decides, for txt and md as well.
  // A name that is not an absolute path is refused without a look at the copy.
  options.runtime_filter = [&](std::string_view program) {
    inside = program.starts_with('/') && is_copy_runtime_path(fs::path(program), copy);
    return inside;
  };
  auto converted = vocabulary::convert_document_with_markitdown(fixture.native(), options);
  // Tested before the conversion's own error, so that a refused runtime is not reported as a parse
  // failure.
  if (!inside) {
    if (auto written = write_parser_progress(progress, format, "external_runtime", index); !written) return written;
    return check_failure("parser_used_external_runtime");
  }
  if (converted.error || !holds_sentinel(converted)) {
    if (auto written = write_parser_progress(progress, format, "parse_failed", index); !written) return written;
    return check_failure("document_parse_failed");
  }
  return write_parser_progress(progress, format, "complete", index + 1);
}

}  // namespace

core::Status run_parser_worker(const fs::path& root) {
  std::error_code ec;
  const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return check_failure("executable_unavailable");
  auto copy = locate_copied_app_bundle(executable);
  if (!copy) return std::unexpected(copy.error());
  // O_EXCL refuses a root that already holds a progress file. This one descriptor serves all the
  // formats.
  core::UniqueFd progress(
      core::open_retrying(root / kParserProgressFile, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (progress.get() < 0) return check_failure(kReportFailed);
  for (std::size_t index = 0; index < kFixtureFormats.size(); ++index) {
    if (auto converted = convert_fixture(progress.get(), root, *copy, index); !converted) return converted;
  }
  return create_complete_marker(root);
}

core::Status write_parser_progress(int fd, std::string_view format, std::string_view phase, std::uint64_t completed) {
  std::string text;
  try {
    text = core::to_json_value(ParserProgress{std::string(format), std::string(phase), completed}).dump();
  } catch (const std::exception&) {
    return check_failure(kReportFailed);
  }
  // Emptied first, then rewound: ftruncate leaves the offset where it was, and without the lseek
  // the next record would follow a run of zero bytes. A kill before the write is done leaves no
  // whole record, and read_parser_progress then answers none.
  int truncated = 0;
  do {
    truncated = ::ftruncate(fd, 0);
  } while (truncated != 0 && errno == EINTR);
  if (truncated != 0 || ::lseek(fd, 0, SEEK_SET) != 0 || core::write_all(fd, text)) {
    return check_failure(kReportFailed);
  }
  return core::ok();
}

std::optional<ParserProgress> read_parser_progress(const fs::path& root) {
  const fs::path path = root / kParserProgressFile;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // The size is tested here before anything is read, and again on the text, as the file may grow
  // in between.
  if (static_cast<std::size_t>(info.st_size) > kProgressLimit) return std::nullopt;
  auto text = storage::read_utf8_file(path);
  if (!text || text->size() > kProgressLimit) return std::nullopt;
  auto json = core::parse_json_unique_keys(*text);
  if (!json) return std::nullopt;
  auto progress = core::read_json<ParserProgress>(*json);
  // The record may also be written as a sequence, and then it must have exactly three members.
  if (!progress || (json->is_array() && json->size() != 3)) return std::nullopt;
  auto index = format_index(progress->format);
  if (!index) return std::nullopt;
  // For "html", index 2, "complete" must come with 3 and the other phases with 2; any other
  // pairing is refused.
  const bool finished = progress->phase == "complete" && progress->completed == *index + 1;
  const bool stopped = (progress->phase == "started" || progress->phase == "parse_failed" ||
                        progress->phase == "external_runtime") &&
                       progress->completed == *index;
  if (!finished && !stopped) return std::nullopt;
  return *progress;
}

// A foreign runtime is named whatever the format. Otherwise the code names the last format
// recorded, even a completed one: a worker that ends after "complete" for docx gives
// "parser_worker_failed_docx".
std::string_view parser_failure_code(const std::optional<ParserProgress>& progress) {
  if (!progress) return "parser_worker_failed";
  if (progress->phase == "external_runtime") return "parser_used_external_runtime";
  // Indexed by format_index, so the order must match kFixtureFormats.
  static constexpr std::string_view kCodes[] = {
      "parser_worker_failed_txt",  "parser_worker_failed_md",   "parser_worker_failed_html",
      "parser_worker_failed_docx", "parser_worker_failed_xlsx", "parser_worker_failed_pptx",
      "parser_worker_failed_pdf"};
  auto index = format_index(progress->format);
  return index ? kCodes[*index] : "parser_worker_failed";
}

}  // namespace quorvil::selfcheck
