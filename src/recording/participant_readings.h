// The participant observation of the program's recordings: each capture run's observer
// reads the call's roster through the reader supervisor, and every change of what it read
// reaches the front end as "recording:participants" {sessionId, status, count}.
#pragma once

#include <memory>
#include <string>

#include "capture/meeting_observation.h"
#include "core/json.h"
#include "host/app_handle.h"
#include "observation/participant_observer.h"
#include "observation/reader_supervision.h"

namespace quorvil::recording {

inline constexpr const char* kParticipantsEvent = "recording:participants";

core::Json participants_reading_payload(const std::string& session_id, const observation::ParticipantsReading& reading);

std::shared_ptr<capture::MeetingObservation> make_participant_observation(
    host::AppHandle app, std::shared_ptr<observation::ReaderSupervisor> supervisor);

}  // namespace quorvil::recording
