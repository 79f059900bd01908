/*
 * Routes product links, both those present at start and those arriving later, to the sharing
 * commands and the front end. A recognised link is stored in its slot before the window request
 * and the event, so a listener that reacts at once finds it there. Slot locks are released before
 * any call into the shell or the desktop code.
 */
#include "sharing/deep_link_delivery.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "core/json.h"
#include "desktop/chat_requests.h"
#include "desktop/incognito.h"
#include "desktop/ui_state.h"

namespace quorvil::sharing {

// The function-local static is built once, on first use, even when threads race for it.
PendingShareLinkSlot& pending_share_link() {
  static PendingShareLinkSlot slot;
  return slot;
}

PendingVisualReportSlot& pending_visual_report() {
  static PendingVisualReportSlot slot;
  return slot;
}

void handle_deep_link(const host::AppHandle& app, std::string_view link) {
  auto share = parse_share_link(link);
  auto report = parse_visual_report_link(link);
  // If both parsers accept a link, the report wins and the share slot is untouched.
  if (report) {
    std::lock_guard lock(pending_visual_report().mutex);
    pending_visual_report().report = *report;
  } else if (share) {
    std::lock_guard lock(pending_share_link().mutex);
    pending_share_link().share_id = *share;
  } else {
    // Unrecognised links end here, before incognito mode or the window is affected.
    return;
  }
  if (app.states->state<desktop::IncognitoState>().active.load()) (void)desktop::exit_incognito(app);
  desktop::request_chatbot_visibility(desktop::ChatbotMode::Pinned, app.states->state<desktop::UiStateWrapper>(), app,
                                      desktop::ChatRequestOrigin::Widget);
  if (!report) {
    (void)app.shell->emit_all("share:open", core::Json(*share));
  } else {
    (void)app.shell->emit_all("share:visual-report", core::Json(nullptr));
  }
}

void on_deep_link_event(const host::AppHandle& app, std::string_view payload) {
  auto parsed = core::parse_json(payload);
  if (!parsed || !parsed->is_array()) return;
  std::vector<std::string> links;
  for (const auto& element : *parsed) {
    // Links are collected first and handled afterwards, so one bad element drops the whole payload
    // before any link has taken effect.
    if (!element.is_string()) return;
    const auto& text = element.get_ref<const std::string&>();
    if (!is_absolute_url(text)) return;
    links.push_back(text);
  }
  for (const auto& link : links) handle_deep_link(app, link);
}

core::Status start_deep_link_delivery(const host::AppHandle& app) {
  host::AppHandle handle = app;
  // Listening starts before the current links are read, so a link arriving between the two steps
  // is not missed. The lambda owns a copy of the handle because it can run after this function has
  // returned.
  app.shell->deep_links().listen([handle](const std::string& payload) { on_deep_link_event(handle, payload); });
  auto current = app.shell->deep_links().current();
  // On this failure the listener is already registered.
  if (!current) return std::unexpected(current.error());
  for (const auto& link : *current) handle_deep_link(app, link);
  return core::ok();
}

}  // namespace quorvil::sharing
