#include "detection/audio_session_observer.h"

#include <pthread.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "core/log.h"
#include "platform/audio/linux/pulse_sessions.h"
#include "platform/processes/process_facts.h"
#include "platform/windows/linux/x11_window_list.h"

namespace quorvil::detection {
namespace {

constexpr std::string_view kDetectionTarget = "quorvil::detection";

}  // namespace

AudioSessionLease::AudioSessionLease(AudioSessionLease&& other) noexcept
    : m_observer(std::exchange(other.m_observer, nullptr)), m_active(other.m_active) {}

AudioSessionLease& AudioSessionLease::operator=(AudioSessionLease&& other) noexcept {
  if (this != &other) {
    release();
    m_observer = std::exchange(other.m_observer, nullptr);
    m_active = other.m_active;
  }
  return *this;
}

void AudioSessionLease::release() {
  auto* observer = std::exchange(m_observer, nullptr);
  if (observer == nullptr) return;
  {
    std::lock_guard lock(observer->m_wake_mutex);
    if (m_active) observer->m_active_leases.fetch_sub(1);
    observer->m_leases.fetch_sub(1);
  }
  // The last lease gone, the thread clears the snapshot and goes to sleep at once.
  observer->m_wake.notify_all();
}

AudioSessionObserver::AudioSessionObserver(Sources sources) : m_sources(std::move(sources)) {
  try {
    m_thread = std::thread([this] { run(); });
  } catch (const std::system_error& error) {
    core::log::warn(kDetectionTarget, "Audio-session observation unavailable", {{"error", error.what()}});
  }
}

AudioSessionObserver::~AudioSessionObserver() {
  {
    std::lock_guard lock(m_wake_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

AudioSessionLease AudioSessionObserver::lease(bool active) {
  {
    std::lock_guard lock(m_wake_mutex);
    m_leases.fetch_add(1);
    if (active) m_active_leases.fetch_add(1);
  }
  m_wake.notify_all();
  return AudioSessionLease(this, active);
}

std::optional<AudioSessionSnapshot> AudioSessionObserver::snapshot() const {
  std::lock_guard lock(m_snapshot_mutex);
  return m_snapshot;
}

void AudioSessionObserver::publish(std::optional<AudioSessionSnapshot> snapshot) {
  std::lock_guard lock(m_snapshot_mutex);
  m_snapshot = std::move(snapshot);
}

void AudioSessionObserver::run() {
  // The kernel keeps 15 characters of a thread's name.
  pthread_setname_np(pthread_self(), std::string("audio-session-observer").substr(0, 15).c_str());
  std::unique_ptr<platform::audio::AudioSessionSource> audio;
  std::unique_ptr<platform::WindowList> windows;
  for (;;) {
    {
      // Unleased, it asks nothing and sleeps until a lease (or the stop) wakes it. The window
      // list goes with its display connection, which would otherwise go on telling of changes
      // that nobody reads.
      std::unique_lock lock(m_wake_mutex);
      if (!m_stop && !leased()) {
        publish(std::nullopt);
        windows.reset();
        m_wake.wait(lock, [this] { return m_stop || leased(); });
      }
      if (m_stop) return;
    }
    if (!audio) audio = m_sources.audio();
    if (!windows) windows = m_sources.windows();
    if (m_sources.before_sample) m_sources.before_sample();
    auto sample = sample_meeting_app_processes(
        {*audio, *windows, m_sources.executable_name, m_sources.own_pid, m_sources.parent_pid});
    auto now = std::chrono::steady_clock::now();
    AudioSessionSnapshot snapshot{std::nullopt, now, now};
    if (sample) snapshot.processes = std::move(*sample);
    publish(std::move(snapshot));
    std::unique_lock lock(m_wake_mutex);
    m_wake.wait_for(lock, m_sources.cadence, [this] { return m_stop || !leased(); });
  }
}

AudioSessionObserver::Sources program_observer_sources(std::optional<std::string> display) {
  // Asked on the observer's thread only.
  auto processes = std::make_shared<platform::ProcessFacts>();
  return {
      .audio = [] { return platform::audio::linux_pulse::make_pulse_session_source(); },
      .windows = [display = std::move(display)] { return platform::make_x11_window_list(display); },
      .executable_name = [processes](std::int32_t pid) { return processes->executable_name(pid); },
      .own_pid = static_cast<std::int32_t>(::getpid()),
      .parent_pid = [processes](std::int32_t pid) { return processes->parent_pid(pid); },
      .before_sample = [processes] { processes->forget_ended(); },
  };
}

AudioSessionObserver& audio_session_observer() {
  // Never destroyed: its thread runs for the life of the process.
  static auto* observer = new AudioSessionObserver(program_observer_sources());
  return *observer;
}

}  // namespace quorvil::detection
