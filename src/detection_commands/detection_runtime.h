// The detection poll of the running program over the process's observer of meeting apps:
// the settings' preferences, the busy check, the transition lock (only looked at) and the
// status. The set-up hook spawns it once; it runs until the process ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "detection/detection_loop.h"
#include "detection_commands/detection_services.h"

namespace quorvil::detection_commands {

// Whether the sound server tells streams apart: while the poll holds the observation, what
// its latest sample says (read again only once that sample is no longer current); otherwise
// one attempt of `server_answers` per wake. The answer is kept in `state.supported` for the
// status and the preferences command.
class SupportedProbe {
 public:
  SupportedProbe(MeetingDetectionState& state, const detection::ObservationSource& observation,
                 std::function<bool()> server_answers)
      : m_state(state), m_observation(observation), m_server_answers(std::move(server_answers)) {}
  bool check(bool registered);

 private:
  MeetingDetectionState& m_state;
  const detection::ObservationSource& m_observation;
  std::function<bool()> m_server_answers;
  // The number of the current sample the answer came from; 0 when none.
  std::uint64_t m_revision = 0;
};

// The poll with what it reads of the program.
class DetectionRuntime {
 public:
  DetectionRuntime(host::AppHandle app, std::shared_ptr<MeetingDetectionState> state,
                   std::unique_ptr<detection::ObservationSource> observation, std::function<bool()> server_answers);
  detection::DetectionPoll& poll() { return m_poll; }

 private:
  std::shared_ptr<MeetingDetectionState> m_state;
  std::unique_ptr<detection::ObservationSource> m_observation;
  SupportedProbe m_probe;
  detection::DetectionPoll m_poll;
};

// Spawns the poll over the process's observer and PulseAudio; once per process.
void spawn_meeting_detection_loop(const host::AppHandle& app, std::shared_ptr<MeetingDetectionState> state);

}  // namespace quorvil::detection_commands
