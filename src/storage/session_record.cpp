/*
 * Loads and saves the session.json of a meeting, and reads its summary. A load reads the whole
 * file as checked UTF-8 and parses it strictly; if that fails, the raw text is reported and one
 * kind of damage, extra bytes after a complete record, is repaired. The folder name is the
 * authority on the id, so a load may also write the file back.
 */
#include "storage/session_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/json_strict.h"
#include "core/text.h"
#include "storage/file_replace.h"

namespace quorvil::storage {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRecordFile = "session.json";

// The first `limit` Unicode characters of valid UTF-8 text, and whether anything was cut.
std::pair<std::string_view, bool> leading_characters(std::string_view text, std::size_t limit) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so a cut cannot fall
    // inside one.
    bool starts_character = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (!starts_character) continue;
    // The cut is made only when one more character begins, so a text of exactly `limit` characters
    // is not marked as truncated. With a limit of 2, "aéb" is cut at byte 3, after the two-byte
    // "é".
    if (characters == limit) return {text.substr(0, i), true};
    ++characters;
  }
  return {text, false};
}

void report_malformed(std::string_view session_id, const fs::path& path, const std::string& error,
                      std::string_view text) {
  auto [preview, truncated] = leading_characters(text, kRawRecordPreviewChars);
  std::string out = "[SessionStorage] Malformed session.json for session=" + std::string(session_id) +
                    " path=" + path.string() + " error=" + error + "\n";
  out += "[SessionStorage] session.json raw" + std::string(truncated ? " (truncated)" : "") + ":\n";
  out += preview;
  out += "\n";
  std::fputs(out.c_str(), stderr);
}

// A complete record followed by something other than white space; none for other damage.
std::optional<SessionMetadata> repair_trailing_bytes(std::string_view text) {
  auto end = core::leading_object_end(text);
  if (!end) return std::nullopt;
  auto rest = text.substr(*end);
  // Nothing but white space after the object means the fault lies inside it, and dropping the tail
  // would not help. For a record followed by a stray "}", the rest is "}" and the part before it
  // is parsed again, just as strictly.
  if (rest.find_first_not_of(" \t\n\r") == std::string_view::npos) return std::nullopt;
  auto record = parse_session_metadata(text.substr(0, *end));
  if (!record) return std::nullopt;
  return std::move(*record);
}

}  // namespace

StorageResult<std::string> read_utf8_file(const fs::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(SessionStorageError::io(std::error_code(errno, std::generic_category())));
  // Read straight into the text, sized by the file's length when it has one: one byte more, so
  // that the read meeting the end needs no larger buffer. A file that grows meanwhile is read on.
  struct stat status{};
  std::size_t room = 65536;
  // For a regular file of 100 bytes the room is 101: the first read takes 100 and the second finds
  // the end in the byte left over. Other kinds of file start with 64 KiB.
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) room = static_cast<std::size_t>(status.st_size) + 1;
  std::string content;
  for (;;) {
    const std::size_t used = content.size();
    ssize_t got = 0;
    int error = 0;
    content.resize_and_overwrite(used + room, [&](char* data, std::size_t) {
      got = ::read(fd, data + used, room);
      // `errno` is saved at once, before the string's own code can change it. A failed read
      // returns `used` as the length, so what was read earlier is kept for the retry after EINTR.
      if (got < 0) error = errno;
      return used + static_cast<std::size_t>(std::max<ssize_t>(got, 0));
    });
    if (got < 0) {
      if (error == EINTR) continue;
      auto ec = std::error_code(error, std::generic_category());
      ::close(fd);
      return std::unexpected(SessionStorageError::io(ec));
    }
    if (got == 0) break;
    // Uses up the capacity already allocated before asking for 64 KiB more.
    room = content.capacity() > content.size() ? content.capacity() - content.size() : 65536;
  }
  ::close(fd);
  if (!core::is_valid_utf8(content)) {
    return std::unexpected(SessionStorageError::io("stream did not contain valid UTF-8",
                                                   std::make_error_code(std::errc::illegal_byte_sequence)));
  }
  return content;
}

StorageStatus save_session_metadata(const StorageRoot& root, const SessionMetadata& record) {
  auto folder = checked_session_dir_path(root, record.id);
  if (!folder) return std::unexpected(folder.error());
  // The paths are set on a copy, so the caller's record keeps its old ones.
  SessionMetadata copy = record;
  copy.session_dir = folder->string();
  copy.transcript_path = (*folder / "transcript.md").string();
  copy.summary_path = (*folder / "summary.md").string();
  copy.todos_path = (*folder / "todos.md").string();
  copy.output_dir = (*folder / "output").string();
  copy.backup_dir = (*folder / "backup").string();
  copy.artifacts_dir = account_artifacts_dir().string();
  // The text is complete before the file is touched, so a record that cannot be written as JSON
  // leaves the stored one as it was.
  auto text = session_metadata_text(copy);
  if (!text) return std::unexpected(SessionStorageError::json(text.error().message));
  return write_file_durable_stored(*folder / kRecordFile, *text);
}

StorageResult<SessionMetadata> load_session_metadata(const StorageRoot& root, std::string_view session_id) {
  auto folder = checked_session_dir_path(root, session_id);
  if (!folder) return std::unexpected(folder.error());
  return load_session_metadata(root, session_id, read_session_record_file(*folder));
}

StorageResult<SessionRecordFile> read_session_record_file(const fs::path& session_folder) {
  fs::path path = session_folder / kRecordFile;
  auto text = read_utf8_file(path);
  if (!text) return std::unexpected(text.error());
  // A parse failure is not an error of this function: it travels inside the result along with the
  // text, which the loader needs for its report and repair. Only a failed read is returned as an
  // error.
  auto record = parse_session_metadata(*text);
  return SessionRecordFile{std::move(path), std::move(*text), std::move(record)};
}

StorageResult<SessionMetadata> load_session_metadata(const StorageRoot& root, std::string_view session_id,
                                                     StorageResult<SessionRecordFile> file) {
  // Checked here as well because this overload can be called directly with a file already read. It
  // comes before the file's own error, so a bad id is reported as InvalidPath either way.
  if (!is_plain_path_component(session_id)) {
    return std::unexpected(SessionStorageError::invalid_path(std::string(kInvalidSessionId)));
  }
  if (!file) return std::unexpected(file.error());
  auto& strict = file->record;
  if (strict) {
    if (strict->id != session_id) {
      // Set before the save, since the save picks its folder from the record's id. With id "a"
      // found in folder "b", saving first would write into folder "a". The save's result is
      // ignored: the load succeeds even if the correction cannot be stored.
      strict->id = std::string(session_id);
      (void)save_session_metadata(root, *strict);
    }
    return std::move(*strict);
  }

  // Reported before the repair, because a successful repair replaces the file and its damaged
  // text.
  report_malformed(session_id, file->path, strict.error().message, file->text);
  auto repaired = repair_trailing_bytes(file->text);
  // The caller gets the strict parser's message, not one about the repair.
  if (!repaired) return std::unexpected(SessionStorageError::json(strict.error().message));
  repaired->id = std::string(session_id);
  std::fputs(("[SessionStorage] Recovered malformed session.json (trailing bytes) for session=" +
              std::string(session_id) + "\n")
                 .c_str(),
             stderr);
  (void)save_session_metadata(root, *repaired);
  return std::move(*repaired);
}

core::Result<SessionMetadata> load_session_metadata_or_message(const StorageRoot& root, std::string_view session_id) {
  auto loaded = load_session_metadata(root, session_id);
  if (!loaded) return std::unexpected(loaded.error().to_error());
  return std::move(*loaded);
}

StorageResult<std::optional<std::string>> read_session_summary(const StorageRoot& root, std::string_view session_id) {
  auto folder = checked_session_dir_path(root, session_id);
  if (!folder) return std::unexpected(folder.error());
  fs::path path = *folder / "summary.md";
  struct stat status{};
  // When `stat` fails the summary counts as absent. One that is found but cannot be read, or is
  // not UTF-8, is an error, and an empty file gives an empty string rather than no value.
  if (::stat(path.c_str(), &status) != 0) return std::optional<std::string>{};
  auto text = read_utf8_file(path);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

}  // namespace quorvil::storage
