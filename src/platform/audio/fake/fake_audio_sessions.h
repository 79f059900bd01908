// An audio-session source for tests: answers each listing with what the test set last.
#pragma once

#include <mutex>

#include "platform/audio/audio_sessions.h"

namespace quorvil::platform::audio::fake {

class FakeAudioSessions : public AudioSessionSource {
 public:
  void set(core::Result<std::vector<ProcessAudioStream>> answer) {
    std::lock_guard lock(m_mutex);
    m_answer = std::move(answer);
  }
  core::Result<std::vector<ProcessAudioStream>> streams() override {
    std::lock_guard lock(m_mutex);
    return m_answer;
  }

 private:
  std::mutex m_mutex;
  core::Result<std::vector<ProcessAudioStream>> m_answer = std::vector<ProcessAudioStream>{};
};

}  // namespace quorvil::platform::audio::fake
