// What happens to a product link that reached the application: the latest link of each kind
// waits in its slot for the sharing commands, the chat window comes forward, and the front
// end hears "share:open" or "share:visual-report".
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "host/app_handle.h"
#include "sharing/share_links.h"

namespace quorvil::sharing {

struct PendingShareLinkSlot {
  std::mutex mutex;
  std::optional<std::string> share_id;
};
struct PendingVisualReportSlot {
  std::mutex mutex;
  std::optional<PendingVisualReport> report;
};

// Process-wide; a new link replaces the earlier one of its kind.
PendingShareLinkSlot& pending_share_link();
PendingVisualReportSlot& pending_visual_report();

void handle_deep_link(const host::AppHandle& app, std::string_view link);
// The listener of "deep-link://new-url": a JSON array of URLs; anything else is ignored whole.
void on_deep_link_event(const host::AppHandle& app, std::string_view payload);
// Listens for later links, then handles the links that started the application.
core::Status start_deep_link_delivery(const host::AppHandle& app);

}  // namespace quorvil::sharing
