#include "detection/audio_session_observer.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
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
  if (m_active) observer->m_active_leases.fetch_sub(1);
  observer->m_leases.fetch_sub(1);
  // The last lease gone, the thread clears the snapshot and goes to sleep at once.
  observer->wake();
}

AudioSessionObserver::AudioSessionObserver(Sources sources)
    : m_sources(std::move(sources)), m_wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (m_wake_fd.get() < 0) {
    core::log::warn(kDetectionTarget, "Audio-session observation unavailable",
                    {{"error", std::error_code(errno, std::generic_category()).message()}});
    return;
  }
  try {
    m_thread = std::thread([this] { run(); });
  } catch (const std::system_error& error) {
    core::log::warn(kDetectionTarget, "Audio-session observation unavailable", {{"error", error.what()}});
  }
}

AudioSessionObserver::~AudioSessionObserver() {
  m_stop.store(true);
  wake();
  if (m_thread.joinable()) m_thread.join();
}

AudioSessionLease AudioSessionObserver::lease(bool active) {
  m_leases.fetch_add(1);
  if (active) m_active_leases.fetch_add(1);
  wake();
  return AudioSessionLease(this, active);
}

std::optional<AudioSessionSnapshot> AudioSessionObserver::snapshot() const {
  std::lock_guard lock(m_snapshot_mutex);
  if (!m_snapshot || !m_current) return m_snapshot;
  auto current = *m_snapshot;
  // Kept current, it holds until the first change it may not hold yet, or now.
  current.sampled_at = current.observed_at = m_changed_at.value_or(std::chrono::steady_clock::now());
  return current;
}

void AudioSessionObserver::publish(std::optional<AudioSessionSnapshot> snapshot, bool current) {
  std::lock_guard lock(m_snapshot_mutex);
  m_snapshot = std::move(snapshot);
  m_current = m_snapshot && current;
  m_changed_at = std::exchange(m_changed_while_sampling, std::nullopt);
  m_sampling = false;
  ++m_revision;
  m_current_revision.store(m_current && !m_changed_at ? m_revision : 0, std::memory_order_release);
}

void AudioSessionObserver::changed() {
  note_change();
  // Unleased, it samples nothing: the next lease wakes it, and it samples then.
  if (leased()) wake();
}

void AudioSessionObserver::note_change() {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(m_snapshot_mutex);
  if (!m_changed_at) m_changed_at = now;
  if (m_sampling && !m_changed_while_sampling) m_changed_while_sampling = now;
  m_current_revision.store(0, std::memory_order_release);
}

void AudioSessionObserver::wake() {
  if (m_wake_fd.get() < 0) return;
  const std::uint64_t one = 1;
  // Only a full counter fails, and it wakes the thread all the same.
  (void)!::write(m_wake_fd.get(), &one, sizeof one);
}

void AudioSessionObserver::take_wakes() {
  std::uint64_t told = 0;
  (void)!::read(m_wake_fd.get(), &told, sizeof told);
}

bool AudioSessionObserver::sleep(int descriptor, std::optional<std::chrono::milliseconds> limit) {
  std::array<pollfd, 2> watched{pollfd{m_wake_fd.get(), POLLIN, 0}, pollfd{descriptor, POLLIN, 0}};
  const int count = descriptor >= 0 ? 2 : 1;
  const auto deadline = limit ? std::optional(std::chrono::steady_clock::now() + *limit) : std::nullopt;
  for (;;) {
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    const int ready = ::poll(watched.data(), count, timeout);
    // A wait interrupted by a signal goes on for the time left.
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0 && count == 2 && watched[1].revents != 0;
  }
}

AudioSessionObserver::Sampled AudioSessionObserver::sample_and_publish(platform::audio::AudioSessionSource& audio,
                                                                       bool audio_follows,
                                                                       platform::WindowList& windows) {
  {
    std::lock_guard lock(m_snapshot_mutex);
    m_sampling = true;
    m_changed_while_sampling.reset();
  }
  if (m_sources.before_sample) m_sources.before_sample();
  auto sample = sample_meeting_app_processes(
      {audio, windows, m_sources.executable_name, m_sources.own_pid, m_sources.parent_pid});
  // Titles are asked for only while a meeting app uses audio; otherwise no window event
  // matters, and the display goes until one does.
  const bool titled = sample && !sample->empty();
  platform::WindowList::ChangeWatch watch;
  if (titled) {
    watch = windows.watch_changes();
    // The windows changed while they were read: the titles may be stale already.
    if (watch.changed) note_change();
  } else {
    windows.close();
  }
  Sampled sampled{sample && audio_follows && (!titled || watch.descriptor >= 0), titled ? watch.descriptor : -1,
                  watch.changed};
  auto now = std::chrono::steady_clock::now();
  AudioSessionSnapshot snapshot{std::nullopt, now, now};
  if (sample) snapshot.processes = std::move(*sample);
  publish(std::move(snapshot), sampled.current);
  return sampled;
}

void AudioSessionObserver::run() {
  // The kernel keeps 15 characters of a thread's name.
  pthread_setname_np(pthread_self(), std::string("audio-session-observer").substr(0, 15).c_str());
  std::unique_ptr<platform::audio::AudioSessionSource> audio;
  bool audio_follows = false;
  std::unique_ptr<platform::WindowList> windows;
  for (;;) {
    // What woke it is looked at below; whatever wakes it from here on wakes the next sleep.
    take_wakes();
    if (m_stop.load()) return;
    if (!leased()) {
      // Unleased, it asks nothing and sleeps until a lease (or the stop) wakes it. The window
      // list goes with its display connection, which would otherwise go on telling of changes
      // that nobody reads.
      publish(std::nullopt, false);
      windows.reset();
      (void)sleep(-1, std::nullopt);
      continue;
    }
    if (!audio) {
      audio = m_sources.audio();
      audio_follows = audio->follow_changes([this] { changed(); });
    }
    if (!windows) windows = m_sources.windows();
    const auto sampled = sample_and_publish(*audio, audio_follows, *windows);
    if (sampled.again) continue;
    // Kept current, it sleeps until a source tells of a change; otherwise it samples again
    // after the cadence. A lease that comes or goes wakes it either way.
    const int descriptor = sampled.current ? sampled.descriptor : -1;
    if (sleep(descriptor, sampled.current ? std::nullopt : std::optional(m_sources.cadence))) note_change();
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
