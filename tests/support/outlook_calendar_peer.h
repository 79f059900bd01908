// Outlook served by the calendar peer with one event, and connected through a token that the
// peer takes for any account.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "calendars/calendar_integrations.h"
#include "core/clock.h"
#include "core/error.h"
#include "platform/secrets/secret_store.h"
#include "support/peer_process.h"

namespace quorvil::testing {

struct OutlookEvent {
  std::string id;
  std::string subject;
  core::SystemTime start;
  core::SystemTime end;
};

struct OutlookCalendarPeer {
  PeerProcess peer;
  std::shared_ptr<calendars::CalendarIntegrations> integrations;
};

// The peer's script goes into `scripts`.
core::Result<OutlookCalendarPeer> serve_outlook_event(const std::filesystem::path& scripts, const OutlookEvent& event,
                                                      std::shared_ptr<platform::SecretStore> secrets);

}  // namespace quorvil::testing
