#include "selfcheck/whole_monitor/failure_files.h"

#include <fmt/format.h>

#include "core/json_write.h"
#include "sealed_case/whole_monitor_case.h"
#include "selfcheck/check_code.h"
#include "selfcheck/check_primitives.h"

namespace quorvil::selfcheck {
namespace {

constexpr std::size_t kRejectionRecordLimit = 512;
constexpr std::uint64_t kMaxAttempts = 2;

struct ReferenceRejection {
  std::uint8_t version = 1;
  std::uint64_t rejection_index = 0;
  std::uint64_t attempt = 0;
  std::uint64_t max_attempts = kMaxAttempts;
  // The conditions under which the capture decision writes a rejection: always true here.
  bool reference_equality_rejected = true;
  bool off_reference_stable = true;
  bool bounds_stable = true;
  bool before_on_scene_valid = true;
  bool after_on_scene_valid = true;

  static constexpr auto fields() {
    using R = ReferenceRejection;
    return core::record<R>("ReferenceRejection", core::field("version", &R::version),
                           core::field("rejectionIndex", &R::rejection_index), core::field("attempt", &R::attempt),
                           core::field("maxAttempts", &R::max_attempts),
                           core::field("referenceEqualityRejected", &R::reference_equality_rejected),
                           core::field("offReferenceStable", &R::off_reference_stable),
                           core::field("boundsStable", &R::bounds_stable),
                           core::field("beforeOnSceneValid", &R::before_on_scene_valid),
                           core::field("afterOnSceneValid", &R::after_on_scene_valid));
  }
};

}  // namespace

void write_raster_diagnostic(const std::filesystem::path& fixture_dir, const FrameStatistics& stats) {
  const auto text = core::to_compact_json(core::to_json_value(stats));
  if (text.size() > kOverlayFileLimit) return;
  (void)write_fresh_file(fixture_dir / kRasterDiagnosticFile, text);
}

void write_ordinary_first_failure(const std::filesystem::path& fixture_dir, const FailureContext& context,
                                  const core::Json& statistics) {
  const auto text = first_failure_text(FailureStage::OrdinaryEquality, context, statistics);
  if (text) (void)write_fresh_file(fixture_dir / kFirstFailureFile, *text);
}

std::optional<std::uint64_t> take_rejection_index() {
  std::optional<std::uint64_t> index;
  sealed_case::with_whole_monitor_case([&](sealed_case::WholeMonitorCaseState& state) {
    if (state.rejection_counter < kMostRejections) index = state.rejection_counter++;
  });
  return index;
}

std::string reference_rejection_name(std::uint64_t rejection_index) {
  return fmt::format("whole-monitor-reference-rejection-{:03}.json", rejection_index);
}

core::Status write_reference_rejection(const std::filesystem::path& fixture_dir, std::uint64_t rejection_index,
                                       std::uint64_t attempt) {
  if (attempt < 1 || attempt > kMaxAttempts || rejection_index >= kMostRejections) {
    return check_failure("whole_monitor_reference_rejection_bound");
  }
  const auto text = core::to_compact_json(
      core::to_json_value(ReferenceRejection{.rejection_index = rejection_index, .attempt = attempt}));
  if (text.size() > kRejectionRecordLimit) return check_failure("whole_monitor_reference_rejection_invalid");
  if (write_fresh_file(fixture_dir / reference_rejection_name(rejection_index), text) != FreshFileWrite::Written) {
    return check_failure("whole_monitor_reference_rejection_unavailable");
  }
  return core::ok();
}

void record_whitelist_frame_mismatch() {
  sealed_case::record_whole_monitor_case_failure("whole_monitor_whitelist_frame_mismatch");
}

void record_native_whitelist_unstable() {
  sealed_case::record_whole_monitor_case_failure("whole_monitor_native_whitelist_unstable");
}

std::string record_reference_rejection_bound() { return record_case_failure_code("whole_monitor_reference_rejection_bound"); }

std::string record_case_failure_code(std::string_view code) {
  sealed_case::record_whole_monitor_case_failure(code);
  return std::string(code);
}

}  // namespace quorvil::selfcheck
