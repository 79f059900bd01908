/*
 * Creates, appends to, reads back and removes the two files a running recording keeps.
 * `create_append_file` yields a fresh descriptor, which a `LineJournal` owns and writes through.
 * Both readers of the journal go through `take_journal_line`, so they stop at the same record.
 */
#include "storage/recording_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <fmt/format.h>

#include "core/json_depth.h"
#include "storage/capture_recovery.h"
#include "storage/file_system_seam.h"

namespace quorvil::storage {

namespace fs = std::filesystem;

fs::path capture_pcm_path(const fs::path& meeting_folder) { return meeting_folder / "audio" / "capture.pcm"; }

fs::path line_journal_path(const fs::path& meeting_folder) { return meeting_folder / "data" / "live_lines.jsonl"; }

std::expected<core::UniqueFd, std::error_code> create_append_file(const fs::path& path) {
  const fs::path folder = path.parent_path();
  if (auto ready = ensure_real_directory(folder); !ready) {
    auto code = ready.error().io_code();
    // An error without a system code still needs a non-empty one here, since an empty
    // `std::error_code` reads as success.
    return std::unexpected(code ? code : std::make_error_code(std::errc::not_a_directory));
  }
  constexpr int kFlags = O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW;
  auto fd = core::open_retrying(path, kFlags, 0600);
  // With O_EXCL an existing name, even a link, fails with EEXIST. It is then moved aside, as in
  // "capture.pcm" to "capture.pcm.1700000000000.old", and the creation tried once more, still
  // exclusively.
  if (fd.get() < 0 && errno == EEXIST) {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const fs::path aside = folder / fmt::format("{}.{}.old", path.filename().string(), now);
    if (auto ec = file_system_seam().rename(path, aside)) return std::unexpected(ec);
    fd = core::open_retrying(path, kFlags, 0600);
  }
  if (fd.get() < 0) return std::unexpected(core::last_system_error());
  // Flushing the folder makes the new name, and the rename if there was one, last through a crash.
  if (auto ec = core::flush_folder(folder)) return std::unexpected(ec);
  return fd;
}

std::error_code remove_recording_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return errno == ENOENT ? std::error_code() : core::last_system_error();
  return core::flush_folder(path.parent_path());
}

std::error_code remove_recording_files(const fs::path& meeting_folder) {
  // Both removals run even when the first fails; the first error is the one reported.
  auto first = remove_recording_file(capture_pcm_path(meeting_folder));
  auto second = remove_recording_file(line_journal_path(meeting_folder));
  return first ? first : second;
}

std::expected<std::unique_ptr<LineJournal>, std::error_code> LineJournal::create(const fs::path& path) {
  auto fd = create_append_file(path);
  if (!fd) return std::unexpected(fd.error());
  return std::unique_ptr<LineJournal>(new LineJournal(std::move(*fd)));
}

// JSON escapes line breaks inside strings, so the only raw one ends the record, which is what the
// reader splits on.
std::string line_journal_record(const TranscriptLine& line) { return transcript_line_to_json(line).dump() + "\n"; }

std::error_code LineJournal::append(std::string_view record) {
  // Held over the write and the flush, so records from different threads cannot mix.
  std::lock_guard lock(m_mutex);
  auto& seam = file_system_seam();
  if (auto ec = seam.write(m_fd.get(), record)) return ec;
  return seam.sync_data(m_fd.get());
}

namespace {

// The first line of `text`, which it then drops; none at the end of the text (`text` empty) or
// at a torn or bad line (`text` left as it was).
std::optional<TranscriptLine> take_journal_line(std::string_view& text) {
  const auto end = text.find('\n');
  if (end == std::string_view::npos) return std::nullopt;  // torn by a crash, or the end
  auto value = core::parse_json_bounded_or_discarded<core::Json>(text.substr(0, end));
  if (value.is_discarded()) return std::nullopt;
  auto line = transcript_line_from_json(value);
  if (!line) return std::nullopt;
  // Dropped only after the line proved good, so a caller can tell the end of the text (empty) from
  // a bad line (not empty).
  text.remove_prefix(end + 1);
  return std::move(*line);
}

}  // namespace

std::vector<TranscriptLine> read_line_journal(std::string_view text) {
  std::vector<TranscriptLine> lines;
  while (auto line = take_journal_line(text)) lines.push_back(std::move(*line));
  return lines;
}

core::Result<std::string> line_journal_pretty_text(const std::vector<std::string_view>& blocks, std::size_t count) {
  std::size_t block = 0;
  std::string_view rest = blocks.empty() ? std::string_view() : blocks.front();
  TranscriptLine line;
  return serialize_transcript_lines_pretty(count, [&]() -> const TranscriptLine* {
    for (;;) {
      if (auto next = take_journal_line(rest)) {
        line = std::move(*next);
        return &line;
      }
      // Text left over means a bad line, which ends everything, later blocks included. With blocks
      // "A\nB\n" and "C\n" the calls give A, B, C, then null.
      if (!rest.empty() || ++block >= blocks.size()) return nullptr;
      rest = blocks[block];
    }
  });
}

}  // namespace quorvil::storage
