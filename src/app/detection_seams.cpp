#include "app/detection_seams.h"

#include "account_switch/switch_seams.h"
#include "detection_commands/detection_services.h"
#include "detection_commands/suggestion_window.h"
#include "settings/settings_commands.h"

namespace quorvil::app {
namespace {

using detection_commands::MeetingDetectionState;

class DetectionReset final : public account_switch::MeetingDetectionReset {
 public:
  DetectionReset(host::AppHandle app, std::shared_ptr<MeetingDetectionState> state)
      : m_app(app), m_state(std::move(state)) {}
  void reset_meeting_detection_state() override { detection_commands::reset_meeting_detection_state(m_app, *m_state); }

 private:
  host::AppHandle m_app;
  std::shared_ptr<MeetingDetectionState> m_state;
};

}  // namespace

void register_meeting_detection(host::AppHandle app) {
  auto state = std::make_shared<MeetingDetectionState>();
  state->follow_status = detection_commands::sync_meeting_suggestion_window;
  app.states->manage(state);
  app.states->manage(std::make_shared<settings::MeetingDetectionHooks>(settings::MeetingDetectionHooks{
      [state] { return state->supported.load(); },
      [state](const host::AppHandle& caller) { detection_commands::reset_meeting_detection_state(caller, *state); }}));
  app.states->manage<account_switch::MeetingDetectionReset>(std::make_shared<DetectionReset>(app, state));
}

}  // namespace quorvil::app
