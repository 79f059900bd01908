/*
 * Loads the calendar settings, builds one object holding the Google and Outlook connections, and
 * registers it twice: as itself and behind the interface the account switch uses. Both
 * registrations share that object, so a reset acts on the very slots the calendar code works with.
 */
#include "app/calendar_seams.h"

#include "account_switch/switch_seams.h"
#include "calendars/calendar_integrations.h"
#include "settings/calendar_settings.h"

namespace quorvil::app {
namespace {

class CalendarFlowsReset final : public account_switch::CalendarIntegrations {
 public:
  explicit CalendarFlowsReset(std::shared_ptr<calendars::CalendarIntegrations> calendars)
      : m_calendars(std::move(calendars)) {}
  // Covers both providers by name; a further provider would need its own line here.
  void reset_calendar_connection_flows() override {
    calendars::reset_calendar_connection(m_calendars->slot(calendars::CalendarProvider::Google));
    calendars::reset_calendar_connection(m_calendars->slot(calendars::CalendarProvider::Outlook));
  }

 private:
  std::shared_ptr<calendars::CalendarIntegrations> m_calendars;
};

}  // namespace

void register_calendar_integrations(host::StateRegistry& states, std::shared_ptr<platform::SecretStore> secrets) {
  // Read once, at registration; the connections keep the configuration made from it.
  auto settings = settings::load_calendar_settings();
  auto calendars = std::make_shared<calendars::CalendarIntegrations>(
      calendars::make_calendar_provider_config(calendars::CalendarProvider::Google, settings.google),
      calendars::make_calendar_provider_config(calendars::CalendarProvider::Outlook, settings.outlook),
      std::move(secrets));
  states.manage(calendars);
  // The explicit type files the adapter under the interface, not under its own class.
  states.manage<account_switch::CalendarIntegrations>(std::make_shared<CalendarFlowsReset>(calendars));
}

}  // namespace quorvil::app
