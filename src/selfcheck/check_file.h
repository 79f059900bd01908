// How every self-check file of a check root is written: refused when the target exists and is
// not a regular file, else put in place through ".<name>.new" (created exclusively, mode 0600,
// flushed) renamed over it, the folder flushed after. A crash leaves the old or the new file.
// The writer holds a lock on its temporary file until the rename: one whose lock is free was
// left by a writer that ended (a crash, a failed write) and is replaced; while another writer
// of the same file runs, this write fails.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.h"
#include "core/json_write.h"
#include "selfcheck/check_code.h"

namespace quorvil::selfcheck {

// The bytes written as they are. Codes: "report_path_invalid", "report_write_failed".
core::Status write_check_file(const std::filesystem::path& target, std::string_view bytes);

// A record as pretty JSON (two-space indentation, its keys in declared order); a record that
// cannot be serialized is "report_write_failed".
template <class Record>
core::Status write_check_record(const std::filesystem::path& target, const Record& record) {
  std::string text;
  try {
    text = core::to_json_value(record).dump(2);
  } catch (const std::exception&) {
    return check_failure("report_write_failed");
  }
  return write_check_file(target, text);
}

}  // namespace quorvil::selfcheck
