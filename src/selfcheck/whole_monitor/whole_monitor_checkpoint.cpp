#include "selfcheck/whole_monitor/whole_monitor_checkpoint.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/json.h"
#include "core/json_read.h"
#include "core/json_strict_record.h"
#include "core/json_write.h"
#include "selfcheck/check_code.h"
#include "sealed_case/foreign_fixture.h"
#include "selfcheck/check_primitives.h"

namespace quorvil::selfcheck {
namespace {

constexpr std::size_t kMostApprovedRasters = 128;
constexpr std::size_t kRasterDigestLength = 64;

bool lowercase_digest(const std::string& entry) {
  return entry.size() == kRasterDigestLength &&
         std::ranges::all_of(entry, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The status of the path can be taken, or the path itself is a link (one that dangles too).
bool request_present(const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::status(path, error))) return true;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
}

}  // namespace

core::Result<std::string> write_whole_monitor_checkpoint(WholeMonitorCheckpoint checkpoint) {
  std::ranges::sort(checkpoint.approved_rasters);
  try {
    return core::to_compact_json(core::to_json_value(checkpoint));
  } catch (const nlohmann::ordered_json::exception&) {
    return check_failure("whole_monitor_checkpoint_invalid");
  }
}

core::Result<WholeMonitorCheckpoint> parse_whole_monitor_checkpoint(std::string_view bytes) {
  return core::parse_record_strictly<WholeMonitorCheckpoint>(bytes);
}

core::Result<std::set<std::string>> parse_approved_rasters(const std::vector<std::string>& list) {
  std::set<std::string> ledger(list.begin(), list.end());
  if (list.empty() || list.size() > kMostApprovedRasters || ledger.size() != list.size() ||
      !std::ranges::all_of(list, lowercase_digest)) {
    return check_failure("whole_monitor_ledger_invalid");
  }
  return ledger;
}

core::Status store_whole_monitor_checkpoint(const std::filesystem::path& root, WholeMonitorCheckpoint checkpoint) {
  const auto bytes = QV_TRY(write_whole_monitor_checkpoint(std::move(checkpoint)));
  return write_fresh_file(root / kWholeMonitorCheckpointFile, bytes, "whole_monitor_checkpoint_fresh_required",
                          "whole_monitor_checkpoint_write_failed");
}

core::Result<WholeMonitorCheckpoint> load_whole_monitor_checkpoint(const std::filesystem::path& root) {
  auto bytes = sealed_case::read_private_fixture_file(root / kWholeMonitorCheckpointFile, kWholeMonitorCheckpointLimit);
  if (!bytes) return std::unexpected(bytes.error());
  auto checkpoint = parse_whole_monitor_checkpoint(*bytes);
  if (!checkpoint) return check_failure("whole_monitor_checkpoint_invalid");
  return std::move(*checkpoint);
}

core::Status read_whole_monitor_cancel_request(const std::filesystem::path& root) {
  const auto path = root / kWholeMonitorCancelFile;
  if (!request_present(path)) return core::ok();
  auto bytes = sealed_case::read_private_fixture_file(path, kWholeMonitorCancelLimit);
  if (!bytes) return std::unexpected(bytes.error());
  auto request = core::parse_record_strictly<WholeMonitorCancelRequest>(*bytes);
  if (!request) return check_failure("whole_monitor_cancel_invalid");
  if (request->cancel) return check_failure("whole_monitor_cancelled");
  return core::ok();
}

}  // namespace quorvil::selfcheck
