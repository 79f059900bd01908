/*
 * Reads back what an earlier self-check process left in the root. A load goes through three gates,
 * each with its own code: the file is read under a size limit, its bytes are parsed strictly into
 * a record, and the record must come from another process that passed. The parse functions apply
 * only the middle gate, so a caller that uses them directly must judge the origin itself.
 */
#include "selfcheck/ui_check_records.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "core/json_read.h"
#include "core/json_strict.h"
#include "selfcheck/chat/fixture_paths.h"
#include "selfcheck/check_code.h"

namespace quorvil::selfcheck {
namespace fs = std::filesystem;
namespace {

// Exclusive: a file of 65,535 bytes is accepted, one of 65,536 is refused.
constexpr std::size_t kCheckFileLimit = 65536;

// A repeated key already fails in the parse; the fields are matched against T's own list only
// after that.
template <class T>
core::Result<T> parse_strictly(std::string_view bytes) {
  auto json = core::parse_json_unique_keys(bytes);
  if (!json) return std::unexpected(json.error());
  return core::read_json<T>(*json);
}

// Written by another process, with a positive account, of a stage that passed.
template <class Checkpoint>
bool from_another_passed_run(const Checkpoint& checkpoint) {
  return checkpoint.pid != static_cast<std::uint32_t>(::getpid()) && checkpoint.account >= 1 &&
         checkpoint.report.passed;
}

}  // namespace

core::Result<UiCheckpoint> parse_ui_checkpoint(std::string_view bytes) { return parse_strictly<UiCheckpoint>(bytes); }

core::Result<ImportCheckpoint> parse_import_checkpoint(std::string_view bytes) {
  return parse_strictly<ImportCheckpoint>(bytes);
}

core::Result<sealed_case::UiCheckReport> parse_ui_check_report(std::string_view bytes) {
  return parse_strictly<sealed_case::UiCheckReport>(bytes);
}

core::Result<sealed_case::ImportReport> parse_import_report(std::string_view bytes) {
  return parse_strictly<sealed_case::ImportReport>(bytes);
}

core::Result<std::string> read_ui_check_file(const fs::path& root, std::string_view name) {
  const fs::path path = root / name;
  struct stat info {};
  // lstat describes a final link itself, so a link fails the regular-file test below even when it
  // points to a regular file.
  if (::lstat(path.c_str(), &info) != 0) return core::fail("the check file is missing");
  if (!S_ISREG(info.st_mode)) return core::fail("the check file is not a regular file");
  if (static_cast<std::size_t>(info.st_size) >= kCheckFileLimit) return core::fail("the check file is too large");
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A failed open sets the fail bit without the end-of-file bit, so it is caught here too and not
  // returned as an empty file.
  if (!in && !in.eof()) return core::fail("the check file cannot be read");
  // Tested again on the bytes really read, since the file can grow after the lstat.
  if (bytes.size() >= kCheckFileLimit) return core::fail("the check file is too large");
  return bytes;
}

core::Result<UiCheckpoint> load_ui_checkpoint(const fs::path& root) {
  auto bytes = read_ui_check_file(root, kUiCheckpointFile);
  if (!bytes) return check_failure("checkpoint_required");
  auto checkpoint = parse_ui_checkpoint(*bytes);
  if (!checkpoint) return check_failure("checkpoint_invalid");
  if (!from_another_passed_run(*checkpoint)) return check_failure("fresh_readback_required");
  return *checkpoint;
}

core::Result<ImportCheckpoint> load_import_checkpoint(const fs::path& root) {
  auto bytes = read_ui_check_file(root, kImportCheckpointFile);
  if (!bytes) return check_failure("native_checkpoint_required");
  auto checkpoint = parse_import_checkpoint(*bytes);
  if (!checkpoint) return check_failure("native_checkpoint_invalid");
  // Unlike the chat stage's loader, this one also requires a session id of the fixture form.
  if (!from_another_passed_run(*checkpoint) || !chat::is_fixture_id(checkpoint->session_id)) {
    return check_failure("native_fresh_readback_required");
  }
  return *checkpoint;
}

}  // namespace quorvil::selfcheck
