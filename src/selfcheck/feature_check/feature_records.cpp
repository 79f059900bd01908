/*
 * Turns the check's records into files and text and back again. Writing goes through the shared
 * self-check writers, and reading goes through one strict parser that reduces each failure to a
 * single code. The phase recorder and the final report use the same report object, so each write
 * replaces the progress with the latest state.
 */
#include "selfcheck/feature_check/feature_records.h"

#include "core/json_read.h"
#include "core/json_strict.h"
#include "core/json_write.h"
#include "selfcheck/check_code.h"
#include "selfcheck/check_file.h"
#include "selfcheck/ui_check_records.h"

namespace quorvil::selfcheck::feature {
namespace fs = std::filesystem;
namespace {

// Duplicate keys are refused while parsing and missing or mistyped ones while filling the record;
// both give the same code.
template <class Record>
core::Result<Record> parse_strict(std::string_view text) {
  auto json = core::parse_json_unique_keys(text);
  if (!json) return check_failure("checkpoint_invalid");
  auto record = core::read_json<Record>(*json);
  if (!record) return check_failure("checkpoint_invalid");
  return std::move(*record);
}

}  // namespace

core::Status write_check_file_atomically(const fs::path& root, std::string_view name, std::string_view bytes) {
  return write_check_file(root / name, bytes);
}

core::Status write_feature_report(const fs::path& root, std::string_view name, const FeatureReport& report) {
  return write_check_record(root / name, report);
}

// The phase is set before the write, so it stays changed in the caller's report even when the
// write fails.
core::Status record_feature_phase(const fs::path& root, FeatureReport& report, std::string_view phase) {
  report.phase = std::string(phase);
  return write_feature_report(root, kReportFile, report);
}

core::Result<std::string> read_check_file(const fs::path& root, std::string_view name) {
  auto bytes = read_ui_check_file(root, name);
  if (!bytes) return check_failure("checkpoint_invalid");
  return std::move(*bytes);
}

core::Result<FeatureReport> parse_feature_report(std::string_view text) { return parse_strict<FeatureReport>(text); }

core::Result<FeatureCheckpoint> parse_feature_checkpoint(std::string_view text) {
  return parse_strict<FeatureCheckpoint>(text);
}

// Both the digest's writer and the readback depend on these exact bytes: changing the format makes
// earlier checkpoints fail.
std::string serialize_chat_for_checkpoint(const std::vector<quorvil::chat::ChatMessage>& messages) {
  return quorvil::chat::chat_messages_to_json(messages).dump();
}

std::string feature_report_line(const FeatureReport& report) {
  try {
    return core::to_json_value(report).dump();
  } catch (const std::exception&) {
    // The caller still gets a line to print, and it reads as not passed.
    return R"({"passed":false})";
  }
}

}  // namespace quorvil::selfcheck::feature
