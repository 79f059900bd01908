/*
 * Stores a meeting's visual reports as HTML pages in its output folder and decides which of them
 * still belong to the current summary. The link is a key derived from the time and text of the
 * summary.md beside that folder; a page without a key is judged by file times instead. Finding and
 * loading use the same test, so a report that is found can be loaded as long as neither file
 * changes. Loading reads the summary before and after the page and may upgrade the page in memory,
 * while writing goes through a temporary file.
 */
#include "templates/report_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "core/file_io.h"
#include "core/ids.h"
#include "core/sha256.h"
#include "core/text.h"
#include "storage/file_replace.h"
#include "templates/report_page.h"
#include "templates/report_time.h"
#include "templates/report_upgrade.h"

namespace quorvil::templates {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "structured-summary-";
constexpr std::string_view kSuffix = ".html";
constexpr std::string_view kCreatedOpening = R"(<time id="report-created" datetime=")";

std::string system_text(std::error_code code) { return code.message(); }

bool older(std::timespec a, std::timespec b) {
  // Nanoseconds count only when the seconds are equal. Equal times are not older in either
  // direction, which the callers use to detect a tie.
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// The file behind `fd`, read `Step` bytes at a time until its end or until `enough` says that
// the text read so far will do.
template <std::size_t Step, class Enough>
core::Result<std::string> read_until(int fd, Enough enough) {
  std::string text;
  std::array<char, Step> buffer;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // A signal can interrupt the call before any byte arrives; that is not a failure, so the read
    // is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return core::fail(system_text(core::last_system_error()));
    if (n == 0) return text;
    text.append(buffer.data(), static_cast<std::size_t>(n));
    // The test sees the text gathered so far, not just the new piece, so it can find something
    // split between two reads. An empty file returns above without asking it.
    if (enough(text)) return text;
  }
}

// The whole file behind `fd`.
core::Result<std::string> read_all(int fd) {
  return read_until<64 * 1024>(fd, [](const std::string&) { return false; });
}

std::string source_key(std::timespec modified, std::string_view text) {
  // The multiplication is done in 128 bits because seconds times a billion can outgrow 64. The
  // seconds must not be negative, which read_source checks first.
  const unsigned __int128 nanos =
      static_cast<unsigned __int128>(modified.tv_sec) * 1'000'000'000u + static_cast<unsigned>(modified.tv_nsec);
  std::string input(16, '\0');
  // The time goes in as 16 bytes, lowest first: 1 s and 2 ns make 1000000002, stored as 02 CA 9A
  // 3B and twelve zeros. Because it is part of the digest, saving the same text again gives a new
  // key. Another byte order or width would stop the keys in existing pages from matching.
  for (int i = 0; i < 16; ++i) input[i] = static_cast<char>(static_cast<std::uint8_t>(nanos >> (8 * i)));
  input += text;
  return core::sha256_hex(input);
}

core::Result<std::optional<SummarySource>> read_source(const fs::path& output_dir, bool keep_text) {
  // The summary lies beside the output folder, so the path needs a real parent. A bare "output"
  // has none, and "/" is its own parent.
  if (!output_dir.has_parent_path() || output_dir.parent_path() == output_dir) return core::fail(std::string(kInvalidOutputPath));
  core::UniqueFd file = core::open_retrying(output_dir.parent_path() / "summary.md", O_RDONLY | O_CLOEXEC);
  if (file.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    return core::fail(system_text(core::last_system_error()));
  }
  struct stat status{};
  // Asked of the open descriptor, not the path, so the time and the text come from the same file
  // even if the path is replaced meanwhile.
  if (::fstat(file.get(), &status) != 0) return core::fail(system_text(core::last_system_error()));
  if (status.st_mtim.tv_sec < 0) return core::fail("second time provided was later than self");
  auto text = read_all(file.get());
  if (!text) return std::unexpected(text.error());
  SummarySource source{source_key(status.st_mtim, *text), status.st_mtim, {}};
  // The text has to be read for the digest in either case; without `keep_text` it is merely not
  // handed on.
  if (keep_text) source.text = std::move(*text);
  return source;
}

// The report file of a name the scan accepts, by its id.
std::optional<std::string> report_id_of(std::string_view name) {
  if (!core::is_valid_utf8(name) || name.size() < kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kSuffix)) {
    return std::nullopt;
  }
  const auto middle = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  auto id = core::canonical_uuid(middle);
  // Rebuilding the name and comparing it rejects other spellings of an id, so a returned id leads
  // back to exactly this file.
  if (!id || report_file_name(*id) != name) return std::nullopt;
  return id;
}

// The file behind `fd` up to the end of its summary-source key, or whole when it has none:
// all of a page that report_matches_summary_source looks at. The meta and the key are ASCII,
// which the replacement of invalid UTF-8 keeps byte for byte, so the raw bytes are searched.
core::Result<std::string> read_through_summary_key(int fd) {
  // Both variables outlive the single reads: the search first looks for the opening, then for the
  // quote that ends the key, and continues where the last read left off.
  std::size_t search_from = 0;
  bool key_found = false;
  return read_until<16 * 1024>(fd, [&](const std::string& text) {
    if (!key_found) {
      const auto meta = text.find(kSummarySourceMetaOpening, search_from);
      if (meta == std::string::npos) {
        // The opening may continue in the next read.
        search_from = text.size() - std::min(text.size(), kSummarySourceMetaOpening.size() - 1);
        return false;
      }
      key_found = true;
      search_from = meta + kSummarySourceMetaOpening.size();
    }
    if (text.find('"', search_from) != std::string::npos) return true;
    // A quote is a single byte and cannot be split between reads, so nothing has to be searched
    // twice here.
    search_from = text.size();
    return false;
  });
}

struct ReadReport {
  std::string page;
  std::timespec modified{};
};

enum class ReportReading { Whole, ThroughSummaryKey };

// The report file without following a link: none when it is missing or not a regular file.
// Read through its summary key only, the page is its raw bytes up to there.
core::Result<std::optional<ReadReport>> read_report(const fs::path& path, ReportReading reading) {
  // O_NOFOLLOW makes opening a link fail with ELOOP, which counts as no report. O_NONBLOCK keeps
  // the open from waiting on a named pipe that has no writer; the regular-file test below then
  // rejects the pipe.
  core::UniqueFd file = core::open_retrying(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (file.get() < 0) {
    if (errno == ENOENT || errno == ELOOP) return std::nullopt;
    return core::fail(system_text(core::last_system_error()));
  }
  struct stat status{};
  if (::fstat(file.get(), &status) != 0) return core::fail(system_text(core::last_system_error()));
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  if (reading == ReportReading::ThroughSummaryKey) {
    auto start = read_through_summary_key(file.get());
    if (!start) return std::unexpected(start.error());
    return ReadReport{std::move(*start), status.st_mtim};
  }
  auto page = read_all(file.get());
  if (!page) return std::unexpected(page.error());
  return ReadReport{core::sanitize_utf8(*page), status.st_mtim};
}

// The time of the page's "report-created" element, or the file's time in UTC.
OffsetDateTime created_at(std::string_view page, std::timespec modified) {
  if (const auto at = page.find(kCreatedOpening); at != std::string_view::npos) {
    const auto rest = page.substr(at + kCreatedOpening.size());
    if (const auto end = rest.find('"'); end != std::string_view::npos) {
      // A value that does not parse falls through to the file's time, as does a page without the
      // element.
      if (auto parsed = parse_offset_date_time(rest.substr(0, end))) return *parsed;
    }
  }
  const auto since = std::chrono::seconds(modified.tv_sec) + std::chrono::nanoseconds(modified.tv_nsec);
  return OffsetDateTime{core::SystemTime(std::chrono::duration_cast<core::SystemTime::duration>(since)), {}};
}

}  // namespace

std::string report_file_name(std::string_view report_id) {
  return std::string(kPrefix) + std::string(report_id) + std::string(kSuffix);
}

core::Result<fs::path> resolve_meeting_output_dir(const storage::StorageRoot& root, std::string_view meeting_id) {
  auto meeting = storage::checked_session_dir_path(root, meeting_id);
  if (!meeting) return core::fail(meeting.error().message());
  std::error_code ec;
  // Links are resolved before anything is created, so the comparison below works on real paths.
  const fs::path folder = fs::canonical(*meeting, ec);
  if (ec) return core::fail(system_text(ec));
  fs::create_directories(folder / "output", ec);
  if (ec) return core::fail(system_text(ec));
  const fs::path output = fs::canonical(folder / "output", ec);
  if (ec) return core::fail(system_text(ec));
  // An existing `output` may itself be a link. One that points to /tmp/x resolves to a path whose
  // parent is /tmp, not the meeting's folder, and is refused.
  if (output.parent_path() != folder) return core::fail(std::string(kOutputDirUnavailable));
  return folder / "output";
}

core::Result<std::optional<SummarySource>> read_summary_source(const fs::path& output_dir) {
  return read_source(output_dir, true);
}

core::Result<std::optional<SummarySource>> read_summary_source_key(const fs::path& output_dir) {
  return read_source(output_dir, false);
}

bool summary_source_changed(const std::optional<SummarySource>& now, const SummarySource& kept) {
  // A summary that has disappeared counts as changed.
  return !now || now->modified.tv_sec != kept.modified.tv_sec || now->modified.tv_nsec != kept.modified.tv_nsec ||
         now->key != kept.key;
}

bool report_matches_summary_source(const SummarySource& source, std::string_view page, std::timespec page_modified) {
  if (const auto at = page.find(kSummarySourceMetaOpening); at != std::string_view::npos) {
    const auto rest = page.substr(at + kSummarySourceMetaOpening.size());
    const auto end = rest.find('"');
    // Once a page carries a key, the key alone decides and file times no longer matter: a newer
    // page with another key does not match. A value without its closing quote does not match
    // either.
    return end != std::string_view::npos && rest.substr(0, end) == source.key;
  }
  // Without a key, the page matches when it was written at the same time as the summary or later.
  return !older(page_modified, source.modified);
}

core::Result<std::optional<std::string>> find_current_report(const fs::path& output_dir, const SummarySource& source) {
  std::error_code ec;
  fs::directory_iterator entries(output_dir, ec);
  // A folder that does not exist yet just means that there is no report.
  if (ec == std::errc::no_such_file_or_directory) return std::nullopt;
  if (ec) return core::fail(system_text(ec));
  // The newest matching report wins. With equal times the greater id does, so the answer does not
  // depend on the order in which the folder lists its files.
  std::optional<std::string> best;
  std::timespec best_time{};
  for (const auto& entry : entries) {
    auto id = report_id_of(entry.path().filename().native());
    if (!id) continue;
    // A file that vanished since it was listed gives none and is skipped below, but a read error
    // ends the whole search.
    auto report = read_report(entry.path(), ReportReading::ThroughSummaryKey);
    if (!report) return std::unexpected(report.error());
    if (!*report || !report_matches_summary_source(source, (*report)->page, (*report)->modified)) continue;
    const auto time = (*report)->modified;
    // Canonical ids in lower-case hex compare as their bytes do.
    if (!best || older(best_time, time) || (!older(time, best_time) && *id > *best)) {
      best = std::move(*id);
      best_time = time;
    }
  }
  return best;
}

core::Result<std::optional<LoadedReport>> load_structured_report(const fs::path& output_dir, std::string_view report_id,
                                                                 std::string_view ui_language,
                                                                 std::string_view meeting_created_at) {
  auto source = read_summary_source(output_dir);
  if (!source) return std::unexpected(source.error());
  if (!*source) return std::nullopt;
  const fs::path path = output_dir / report_file_name(report_id);
  auto report = read_report(path, ReportReading::Whole);
  if (!report) return std::unexpected(report.error());
  if (!*report || !report_matches_summary_source(**source, (*report)->page, (*report)->modified)) return std::nullopt;
  // The summary may have been rewritten while the page was being read. The second look catches
  // that, so a page is not returned for a summary that has already changed.
  auto again = read_summary_source_key(output_dir);
  if (!again) return std::unexpected(again.error());
  if (summary_source_changed(*again, **source)) return std::nullopt;

  // Has to be built before the next statement, which moves the page away that `created_at`
  // searches.
  const ReportPageContext context{std::string(ui_language), std::string(meeting_created_at),
                                  created_at((*report)->page, (*report)->modified)};
  LoadedReport loaded{path, std::move(**source), std::move((*report)->page), false};
  // This view points into `loaded`, so the source text must stay unchanged until the upgrade is
  // done.
  const std::string_view summary = core::is_valid_utf8(loaded.source.text) ? std::string_view(loaded.source.text) : "";
  if (auto upgraded = upgrade_report_page(loaded.page, summary, context)) {
    loaded.page = std::move(*upgraded);
    // The upgrade exists only in memory. The flag tells the caller that the page now differs from
    // the file at `path`.
    loaded.upgraded = true;
  }
  return loaded;
}

core::Status write_report_file(const fs::path& output_dir, std::string_view report_id, std::string_view page) {
  // The temporary file is made in the same folder because a rename replaces its target in one step
  // only within one file system. Readers see either the old page or the complete new one.
  auto temporary = storage::create_temporary_file(output_dir);
  if (!temporary) return core::fail(temporary.error().message());
  std::error_code ec = core::write_all(temporary->fd.get(), page);
  // Some file systems report a failed write only on close, so its error counts too and prevents
  // the rename.
  if (!ec) ec = temporary->fd.close();
  if (!ec) fs::rename(temporary->path, output_dir / report_file_name(report_id), ec);
  if (ec) {
    (void)storage::remove_file_if_present(temporary->path);
    // The first error is the one reported; the outcome of removing the temporary file is ignored.
    return core::fail(system_text(ec));
  }
  return core::ok();
}

}  // namespace quorvil::templates
