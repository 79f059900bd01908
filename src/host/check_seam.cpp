#include "host/check_seam.h"

#include <atomic>

namespace quorvil::host {
namespace {

CheckSeam g_product_answers;
std::atomic<CheckSeam*> g_installed{nullptr};

}  // namespace

// The business actions, meeting loads, calendar requests and sharing requests: all admitted,
// none watched.
std::optional<std::string> CheckSeam::refuse_business_action() { return std::nullopt; }
std::optional<std::string> CheckSeam::admit_meeting_load(std::string_view, const std::optional<std::string>&,
                                                         const std::optional<std::string>&) {
  return std::nullopt;
}
void CheckSeam::observe_meeting_loaded(std::string_view, const std::optional<std::string>&,
                                       const std::optional<std::string>&) {}
void CheckSeam::observe_calendar_opened() {}
void CheckSeam::observe_calendar_meeting_request(std::string_view, std::string_view, std::string_view) {}
void CheckSeam::observe_calendar_request_answered(std::string_view, std::string_view, bool) {}
void CheckSeam::observe_share_preparation(std::string_view, std::int64_t) {}
std::optional<std::string> CheckSeam::refuse_sharing_request() { return std::nullopt; }
core::Result<SharingTicket> CheckSeam::admit_sharing_request(std::string_view, std::string_view,
                                                             const std::optional<core::Json>&, std::int64_t) {
  return SharingTicket{};
}
void CheckSeam::observe_sharing_reply(int) {}
void CheckSeam::observe_sharing_outcome(const SharingTicket&, std::string_view, const core::Result<core::Json>&,
                                        std::string_view, std::int64_t) {}
bool CheckSeam::handles_controlled_capture_fault() { return false; }
bool CheckSeam::is_marked_data_root(const std::filesystem::path&) { return false; }

CheckSeam& check_seam() {
  CheckSeam* installed = g_installed.load(std::memory_order_acquire);
  return installed ? *installed : g_product_answers;
}

void install_check_seam(std::unique_ptr<CheckSeam> seam) {
  CheckSeam* expected = nullptr;
  if (g_installed.compare_exchange_strong(expected, seam.get(), std::memory_order_acq_rel)) (void)seam.release();
}

}  // namespace quorvil::host
