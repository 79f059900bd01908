/*
 * Reads a meeting's summary or transcript, decides whether it is worth exporting, converts it to
 * Word bytes and puts them into the meeting's "output" folder. write_meeting_export drives the
 * steps in that order, so a refused export creates neither the folder nor a document. The source
 * is taken while the speaker state is held consistent, and conversion works on that copy
 * afterwards. Placing the file goes through a temporary name built from the process id, which is
 * why a per-folder lock has to surround it.
 */
#include "sessions/meeting_export_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/code_points.h"
#include "core/file_io.h"
#include "core/json.h"
#include "core/text.h"
#include "live_transcription/live_asr_config.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/file_replace.h"
#include "storage/file_system_seam.h"
#include "storage/transcript_store.h"
#include "summary/docx_markdown.h"
#include "todos/meeting_markdown.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxFileNameUnits = 255;

// Besides the listed punctuation, this covers the control characters 0x00 to 0x1F and 0x7F to
// 0x9F.
bool refused_in_file_name(char32_t c) {
  switch (c) {
    case U'"': case U'*': case U'/': case U':': case U'<': case U'>': case U'?': case U'\\': case U'|': return true;
    default: return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
  }
}

// Code points above 0xFFFF need a surrogate pair in UTF-16, so an emoji such as U+1F600 counts as
// 2.
std::size_t utf16_units(char32_t c) { return c > 0xFFFF ? 2 : 1; }

// The longest start of `text` that fits `budget` UTF-16 code units, whole characters only.
std::u32string cut_to_units(std::u32string_view text, std::size_t budget) {
  std::u32string out;
  std::size_t used = 0;
  for (char32_t c : text) {
    // Stops at the first character that does not fit, even if a narrower one follows: with budget
    // 3, two letters use 2 units and an emoji would make 4, so only the letters are kept.
    if (used + utf16_units(c) > budget) break;
    used += utf16_units(c);
    out += c;
  }
  return out;
}

// Whether a transcript line says something: the part after its first ": " (the whole line
// when it has none) is not blank.
bool transcript_line_has_content(std::string_view line) {
  // The + 2 skips the colon and the space. "Anna: yes" leaves "yes" and counts; "Anna:  " leaves
  // one space and does not.
  const auto label_end = line.find(": ");
  return !core::trim(label_end == std::string_view::npos ? line : line.substr(label_end + 2)).empty();
}

// The pieces are views into the given text, which must outlive them. Blank lines are kept but a
// final line feed adds none: "a\n\nb\n" gives "a", "" and "b", and an empty text gives no lines.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto feed = text.find('\n');
    lines.push_back(text.substr(0, feed));
    text = feed == std::string_view::npos ? std::string_view{} : text.substr(feed + 1);
  }
  return lines;
}

struct ExportSource {
  std::string text;
  // The transcript's lines came from the final transcript file, and some line says something.
  bool final_transcript_spoken = false;
};

// The source text of the export, read under the speaker storage lock.
core::Result<ExportSource> read_export_source(const storage::StorageRoot& root, std::string_view session_id, ExportKind kind) {
  ExportSource source;
  // The callback fills source by reference and reports refusals as storage errors, because a
  // StorageStatus is all it can return. Files are reached through pinned, the root handed in with
  // the state, not through the outer root.
  storage::StorageStatus read = speaker_evidence::with_consistent_speaker_state(root, session_id, [&](const speaker_evidence::SpeakerState& state, const storage::StorageRoot& pinned) {
    if (kind == ExportKind::Summary) {
      // A summary older than its transcript evidence is refused even though its text is still
      // there.
      if (state.summary_evidence_changed) {
        return storage::StorageStatus(std::unexpected(storage::SessionStorageError::invalid_path(std::string(kTranscriptChangedSinceSummary))));
      }
      // A missing summary becomes an empty text here; write_meeting_export turns that into the
      // "nothing to export" answer.
      source.text = state.summary_text.value_or("");
      return storage::StorageStatus{};
    }
    bool spoken = false;
    for (const auto& line : state.lines) spoken = spoken || !core::trim(line.text).empty();
    // Checked before the markdown is written, so a transcript without a spoken line leaves
    // transcript.md untouched.
    if (!state.transcript_derivable() || !spoken) {
      return storage::StorageStatus(std::unexpected(storage::SessionStorageError::invalid_path(std::string(kNoTranscriptToExport))));
    }
    // transcript.md is written anew from the state's lines and then read back, so the export
    // carries the same rendering as that file.
    storage::StorageStatus written = todos::write_transcript_markdown(pinned, session_id, state.lines);
    if (!written) return written;
    auto text = core::read_text_file(session_dir_path(pinned, session_id) / "transcript.md");
    if (!text) return storage::StorageStatus(std::unexpected(storage::SessionStorageError::io(text.error().message)));
    source.text = std::move(*text);
    source.final_transcript_spoken = state.transcript_source == storage::TranscriptFile::Final;
    return storage::StorageStatus{};
  });
  if (!read) {
    const storage::SessionStorageError& error = read.error();
    // Recognises the refusal raised in the callback by both its kind and its detail, and answers
    // the plain constant. Another invalid-path error keeps its own message.
    if (kind == ExportKind::Transcript && error.kind() == storage::SessionStorageError::Kind::InvalidPath &&
        error.detail() == kNoTranscriptToExport) {
      return core::fail(std::string(kNoTranscriptToExport));
    }
    return core::fail(error.message());
  }
  return source;
}

// Drops lines that hold only a label or blanks. Each kept line ends in a line feed, even if the
// source's last line had none.
std::string kept_transcript_lines(std::string_view source) {
  std::string kept;
  for (std::string_view line : split_lines(source)) {
    if (transcript_line_has_content(line)) kept.append(line).append("\n");
  }
  return kept;
}

// The saved transcript lines say something; a missing or unreadable file leaves the verdict
// to the rendered lines.
bool saved_transcript_has_text(const storage::StorageRoot& root, std::string_view session_id, std::string_view kept) {
  // Three outcomes: a saved line with text gives true; a file that parses but has only blank lines
  // gives false, whatever the rendered lines say; a file that cannot be read or parsed hands the
  // decision to kept.
  auto text = core::read_text_file(transcript_json_path(root, session_id));
  auto lines = text ? storage::parse_transcript_lines(*text) : core::Result<std::vector<storage::TranscriptLine>>(core::fail(""));
  if (lines) {
    for (const auto& line : *lines) {
      if (!core::trim(line.text).empty()) return true;
    }
    return false;
  }
  for (std::string_view line : split_lines(kept)) {
    if (transcript_line_has_content(line)) return true;
  }
  return false;
}

// Only the summary is interpreted as markdown. Each transcript line becomes a plain paragraph, so
// a spoken "#" or "*" does not pass through the markdown converter.
core::Result<std::string> export_document_bytes(std::string_view source, ExportKind kind) {
  if (kind == ExportKind::Summary) return summary::markdown_to_docx(source);
  std::string body;
  for (std::string_view line : split_lines(source)) {
    if (transcript_line_has_content(line)) body += summary::plain_paragraph_xml(line);
  }
  return summary::build_docx_package(body, {});
}

// One lock per "output" folder, so two exports never share the temporary names.
std::unique_lock<std::mutex> lock_output_folder(const fs::path& folder) {
  // Entries are not erased, and each mutex sits behind a unique_ptr, so the raw pointer taken
  // under guard remains valid after guard is released.
  static std::mutex guard;
  static std::map<fs::path, std::unique_ptr<std::mutex>> locks;
  std::mutex* lock = nullptr;
  {
    // guard covers the lookup only. Waiting for a busy folder happens after this block, so it does
    // not hold up exports into other folders.
    std::lock_guard held(guard);
    auto& slot = locks[folder];
    if (!slot) slot = std::make_unique<std::mutex>();
    lock = slot.get();
  }
  return std::unique_lock(*lock);
}

std::error_code write_flushed(const fs::path& path, std::string_view bytes) {
  // O_TRUNC clears whatever an earlier interrupted export left under the same temporary name.
  core::UniqueFd fd = core::open_retrying(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd.get() < 0) return core::last_system_error();
  if (auto error = storage::file_system_seam().write(fd.get(), bytes)) return error;
  // The data is synced before the caller renames the file, so the final name is not given to bytes
  // still waiting to be written.
  if (auto error = storage::file_system_seam().sync_data(fd.get())) return error;
  // The result of close is passed on, because a file system may report a write failure only at
  // that point.
  return fd.close();
}

// The result of the removal is ignored so that the caller gets the error that caused the failure,
// not one from the cleanup.
core::Status fail_removing(const fs::path& temporary, const std::error_code& error) {
  (void)storage::remove_file_if_present(temporary);
  return core::fail(error.message());
}

// The flushed document renamed over the target; when the rename refuses an existing target,
// the target is moved aside first and put back if the second rename fails too.
core::Status put_document_in_place(const fs::path& folder, const fs::path& target, std::string_view bytes) {
  // The process id keeps two processes from sharing these names; threads of one process do share
  // them, so the caller must hold the folder's lock.
  const std::string pid = std::to_string(::getpid());
  const fs::path temporary = folder / (".export-tmp-" + pid);
  const fs::path backup = folder / (".export-bak-" + pid);
  if (auto error = write_flushed(temporary, bytes)) return fail_removing(temporary, error);
  storage::FileSystemSeam& seam = storage::file_system_seam();
  const std::error_code renamed = seam.rename(temporary, target);
  if (!renamed) {
    (void)core::flush_folder(folder);
    return core::ok();
  }
  std::error_code probe;
  // symlink_status looks at the name itself, so a link to a missing file still counts as existing.
  // With no target in the way, moving one aside cannot help, and the first rename's error is
  // reported.
  if (!fs::exists(fs::symlink_status(target, probe))) return fail_removing(temporary, renamed);
  if (auto error = seam.rename(target, backup)) return fail_removing(temporary, error);
  // If this rename fails, the earlier document is moved back under its name before the error is
  // returned.
  if (auto error = seam.rename(temporary, target)) {
    (void)seam.rename(backup, target);
    return fail_removing(temporary, error);
  }
  (void)storage::remove_file_if_present(backup);
  (void)core::flush_folder(folder);
  return core::ok();
}

}  // namespace

std::optional<ExportKind> parse_export_kind(std::string_view text) {
  if (text == "summary") return ExportKind::Summary;
  if (text == "transcript") return ExportKind::Transcript;
  return std::nullopt;
}

std::string_view export_kind_name(ExportKind kind) { return kind == ExportKind::Summary ? "summary" : "transcript"; }

std::string export_docx_file_name(std::string_view meeting_name, ExportKind kind) {
  const std::string suffix = kind == ExportKind::Summary ? " - Summary.docx" : " - Transcript.docx";
  const std::size_t suffix_units = core::utf16_length(suffix);
  // The suffix is paid for first: " - Summary.docx" takes 15 units and leaves 240 for the name, "
  // - Transcript.docx" takes 18 and leaves 237.
  const std::size_t budget = suffix_units > kMaxFileNameUnits ? 0 : kMaxFileNameUnits - suffix_units;
  std::u32string cleaned;
  bool pending_space = false;
  for (char32_t c : core::utf8_to_code_points(meeting_name)) {
    if (refused_in_file_name(c) || core::is_unicode_whitespace(c)) {
      // A space is only remembered here and written once another character follows, so runs
      // collapse and none leads or trails: " Q3:/ plan?" becomes "Q3 plan".
      pending_space = !cleaned.empty();
      continue;
    }
    if (pending_space) cleaned += U' ';
    pending_space = false;
    cleaned += c;
  }
  if (cleaned.empty()) cleaned = U"Meeting";
  // The cut can fall just after a space. For a summary, 239 letters, a space and another word are
  // cut to 240 units, and the loop then removes the space.
  std::u32string cut = cut_to_units(cleaned, budget);
  while (!cut.empty() && core::is_unicode_whitespace(cut.back())) cut.pop_back();
  if (cut.empty()) cut = cut_to_units(U"Meeting", budget);
  return core::code_points_to_utf8(cut) + suffix;
}

// The order of the tests matters: a heading or sufficient length accepts the text before the quota
// check, so a real summary that mentions a quota is not refused for it.
bool summary_is_exportable(std::string_view text) {
  const std::string_view trimmed = core::trim(text);
  if (trimmed.empty()) return false;
  if (trimmed.size() > 9 && trimmed.starts_with("[APIError]")) return false;
  // The length is in bytes of the trimmed text: 601 pass at once, while 600 go on to the heading
  // and quota tests.
  if (trimmed.size() > 600) return true;
  for (std::string_view line : split_lines(trimmed)) {
    // Indentation before the "#" is allowed, and a heading on a later line counts as well.
    const auto first = line.find_first_not_of(" \t\r\f\v");
    if (first != std::string_view::npos && line[first] == '#') return true;
  }
  return !live_transcription::is_quota_exhausted_error(trimmed);
}

core::Result<fs::path> write_meeting_export(const storage::StorageRoot& root, std::string_view session_id,
                                            std::string_view meeting_name, ExportKind kind) {
  ExportSource read = QV_TRY(read_export_source(root, session_id, kind));
  std::string source = kind == ExportKind::Transcript ? kept_transcript_lines(read.text) : std::move(read.text);
  const std::string_view nothing = kind == ExportKind::Summary ? kNoSummaryToExport : kNoTranscriptToExport;
  if (core::trim(source).empty()) return core::fail(std::string(nothing));
  if (kind == ExportKind::Summary && !summary_is_exportable(source)) return core::fail(std::string(nothing));
  // Lines read from the final transcript under the lock already said something.
  if (kind == ExportKind::Transcript && !read.final_transcript_spoken &&
      !saved_transcript_has_text(root, session_id, source)) {
    return core::fail(std::string(nothing));
  }
  const fs::path folder = session_dir_path(root, session_id) / "output";
  std::error_code created;
  fs::create_directories(folder, created);
  if (created) return core::fail(created.message());
  // The same meeting name and kind give the same target, so a repeated export replaces the earlier
  // document.
  const fs::path target = folder / export_docx_file_name(meeting_name, kind);
  const std::string bytes = QV_TRY(export_document_bytes(source, kind));
  // Taken after the conversion, so exports wait for each other only while files are put in place.
  // The lock is held until the function returns.
  auto turn = lock_output_folder(folder);
  QV_TRY(put_document_in_place(folder, target, bytes));
  return target;
}

}  // namespace quorvil::sessions
