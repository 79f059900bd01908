// The files a recording keeps in its meeting folder while it runs, so that a crash costs at
// most a second of it: "audio/capture.pcm", the meeting's audio as it is captured (16 kHz
// mono 16-bit little-endian PCM, only ever appended to), and "data/live_lines.jsonl", every
// final live line as one compact JSON line, flushed before the line is shown. A normal
// finish removes both once their content is stored in the meeting's own files; the start-up
// pass turns what a crash left into the meeting's recovery copy.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/error.h"
#include "core/file_io.h"
#include "storage/transcript_line.h"

namespace quorvil::storage {

std::filesystem::path capture_pcm_path(const std::filesystem::path& meeting_folder);
std::filesystem::path line_journal_path(const std::filesystem::path& meeting_folder);

// Creates `path` for reading and appending (owner-only, never through a link), its folder too. A file
// already there (left by a run whose content was never taken over) is first renamed aside
// to "<name>.<unix ms>.old", never overwritten.
std::expected<core::UniqueFd, std::error_code> create_append_file(const std::filesystem::path& path);

// Removes one of them (one not there is fine) and flushes its folder.
std::error_code remove_recording_file(const std::filesystem::path& path);
// Removes both files of a meeting.
std::error_code remove_recording_files(const std::filesystem::path& meeting_folder);

// One line as the journal keeps it: its compact JSON and a line break.
std::string line_journal_record(const TranscriptLine& line);

class LineJournal {
 public:
  static std::expected<std::unique_ptr<LineJournal>, std::error_code> create(const std::filesystem::path& path);
  // Appends one record (`line_journal_record`) and flushes it to disk.
  std::error_code append(std::string_view record);

 private:
  explicit LineJournal(core::UniqueFd fd) : m_fd(std::move(fd)) {}
  std::mutex m_mutex;
  core::UniqueFd m_fd;
};

// The journal's lines in order. A torn last line (a crash in the middle of its write) is left
// out; reading stops at the first line that is not a transcript line.
std::vector<TranscriptLine> read_line_journal(std::string_view text);
// The file form (`serialize_transcript_lines_pretty`) of the lines of journal text held in
// blocks, each of whole records, read and written one line at a time: no list of all the lines
// is made. Reading stops as `read_line_journal` does; `count` is about how many lines there are.
core::Result<std::string> line_journal_pretty_text(const std::vector<std::string_view>& blocks, std::size_t count);

}  // namespace quorvil::storage
