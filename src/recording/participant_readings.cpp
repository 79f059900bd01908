/*
 * Links participant observation to the front end: the listener built here logs each reading it is
 * handed, then sends it on as JSON with the session, the status and the count.
 */
#include "recording/participant_readings.h"

#include <utility>

#include "core/log.h"
#include "observation/participant_observation.h"

namespace quorvil::recording {
namespace {
constexpr std::string_view kParticipantReadingsLog = "quorvil::recording::participant_readings";
}  // namespace

core::Json participants_reading_payload(const std::string& session_id, const observation::ParticipantsReading& reading) {
  core::Json payload = core::Json::object();
  payload["sessionId"] = session_id;
  payload["status"] = reading.status;
  payload["count"] = reading.count;
  return payload;
}

std::shared_ptr<capture::MeetingObservation> make_participant_observation(
    host::AppHandle app, std::shared_ptr<observation::ReaderSupervisor> supervisor) {
  // The listener is kept by the returned observation and runs after this function has ended, so it
  // holds its own copy of `app`.
  auto listener = [app](const capture::CaptureIdentity& identity, const observation::ParticipantsReading& reading) {
    core::log::info(kParticipantReadingsLog, "participant reading changed",
                    {{"capture_run", identity.capture_run_id}, {"status", reading.status}, {"count", reading.count}});
    // Without a shell there is nowhere to send the reading, which by now is at least in the log. A
    // failed send costs only a warning.
    if (!app.shell) return;
    auto sent = app.shell->emit_all(kParticipantsEvent, participants_reading_payload(identity.session_id, reading));
    if (!sent) core::log::warn(kParticipantReadingsLog, "participant reading not shown", {{"error", sent.error().message}});
  };
  return std::make_shared<observation::ParticipantObservation>(std::move(supervisor), std::move(listener));
}

}  // namespace quorvil::recording
