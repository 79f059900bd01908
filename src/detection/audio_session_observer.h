// The process-wide observer of meeting apps using audio: while a lease is held, a thread
// samples the sound server's streams and the windows and publishes the latest snapshot; with
// no lease it sleeps until one arrives, asks nothing and keeps no snapshot. While the sources
// tell of their changes (the sound server's stream events, and the display's window events
// while a meeting app uses audio) it samples only when told, and its snapshot stands for the
// present moment until a change is told; a source that tells of nothing, or a failed sample,
// has it sample every 250 ms. Meeting detection is the one lease holder; the observer writes
// no file and emits no event.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/file_io.h"
#include "detection/audio_session_sample.h"

namespace quorvil::detection {

struct AudioSessionSnapshot {
  // None when the sample failed; empty when no meeting app uses audio.
  std::optional<std::vector<MeetingAppProcess>> processes;
  // The monotonic clock, which stands still while the machine sleeps; both the same instant:
  // the last moment the processes are known to hold, the sample's own or, while the sources
  // keep it current, the moment it is read (or the first change told since, not yet sampled).
  std::chrono::steady_clock::time_point sampled_at;
  std::chrono::steady_clock::time_point observed_at;
};

inline constexpr std::chrono::milliseconds kAudioSessionCadence{250};

class AudioSessionObserver;

// Held by value; releasing (destruction or `release`) happens exactly once.
class AudioSessionLease {
 public:
  AudioSessionLease(AudioSessionLease&& other) noexcept;
  AudioSessionLease& operator=(AudioSessionLease&& other) noexcept;
  AudioSessionLease(const AudioSessionLease&) = delete;
  AudioSessionLease& operator=(const AudioSessionLease&) = delete;
  ~AudioSessionLease() { release(); }
  void release();

 private:
  friend class AudioSessionObserver;
  AudioSessionLease(AudioSessionObserver* observer, bool active) : m_observer(observer), m_active(active) {}
  AudioSessionObserver* m_observer;
  bool m_active;
};

class AudioSessionObserver {
 public:
  // Made on the observer's thread at its first leased sample; the window list again at the
  // first sample of each lease, and dropped when the last lease goes. Its display is let go
  // while no meeting app uses audio, whose titles alone are asked for.
  struct Sources {
    std::function<std::unique_ptr<platform::audio::AudioSessionSource>()> audio;
    std::function<std::unique_ptr<platform::WindowList>()> windows;
    std::function<std::string(std::int32_t pid)> executable_name;
    std::int32_t own_pid = 0;
    std::function<std::optional<std::int32_t>(std::int32_t pid)> parent_pid = {};
    // Called before each sample, so that what is kept of processes between samples is
    // current: the program's drops the processes that ended.
    std::function<void()> before_sample = {};
    // The time between samples while leased and a source does not tell of its changes.
    std::chrono::milliseconds cadence = kAudioSessionCadence;
  };

  // Starts the thread; when it cannot start, a warning is logged and leases still work.
  explicit AudioSessionObserver(Sources sources);
  // Stops and joins the thread (the process-wide observer is never destroyed).
  ~AudioSessionObserver();
  AudioSessionObserver(const AudioSessionObserver&) = delete;
  AudioSessionObserver& operator=(const AudioSessionObserver&) = delete;

  // An active lease counts in both counts; another only in the lease count.
  AudioSessionLease lease(bool active = true);
  // A copy of the latest snapshot; none until the first sample and while no lease is held.
  std::optional<AudioSessionSnapshot> snapshot() const;
  // While the sources keep the latest snapshot current and told of no change since it was
  // taken: a number of that snapshot alone, so that a reader that saw it under this number
  // knows a copy now would hold the same processes, stamped with the present moment. 0
  // otherwise: a new sample, a change told or a snapshot that ages each give a new number or
  // none. Read it before the copy: a sample published in between only costs a copy more.
  std::uint64_t current_revision() const { return m_current_revision.load(std::memory_order_acquire); }

 private:
  friend class AudioSessionLease;
  void run();
  struct Sampled {
    // The sources keep the snapshot current until they tell of a change.
    bool current = false;
    // The display's descriptor that tells of a window change; -1 when no window matters.
    int descriptor = -1;
    // A change was told while sampling: sample again at once.
    bool again = false;
  };
  // Samples once and publishes.
  Sampled sample_and_publish(platform::audio::AudioSessionSource& audio, bool audio_follows,
                             platform::WindowList& windows);
  void publish(std::optional<AudioSessionSnapshot> snapshot, bool current);
  // A source told of a change (any thread): noted, and the thread woken.
  void changed();
  void note_change();
  void wake();
  void take_wakes();
  // Sleeps until woken, `descriptor` (when not -1) is readable or `limit` passes (none:
  // never); true when the descriptor woke it.
  bool sleep(int descriptor, std::optional<std::chrono::milliseconds> limit);
  bool leased() const { return m_leases.load() > 0 && m_active_leases.load() > 0; }

  Sources m_sources;
  std::atomic<std::size_t> m_leases{0};
  std::atomic<std::size_t> m_active_leases{0};
  mutable std::mutex m_snapshot_mutex;
  std::optional<AudioSessionSnapshot> m_snapshot;
  // The snapshot is kept current by the sources' changes.
  bool m_current = false;
  // The first change told that the snapshot does not hold yet.
  std::optional<std::chrono::steady_clock::time_point> m_changed_at;
  // Counts the snapshots published and the changes told; the count of the snapshot while it
  // is current and no change was told since, else 0 (written under the snapshot's lock).
  std::uint64_t m_revision = 0;
  std::atomic<std::uint64_t> m_current_revision{0};
  // While a sample runs: the first change told since it began.
  bool m_sampling = false;
  std::optional<std::chrono::steady_clock::time_point> m_changed_while_sampling;
  // Readable while the thread has something to look at: a lease came or went, a source told
  // of a change, or the stop.
  core::UniqueFd m_wake_fd;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// The program's sources: PulseAudio, the X11 window list of `display` (none: DISPLAY's) and
// /proc, each process's executable and parent read once while it runs.
AudioSessionObserver::Sources program_observer_sources(std::optional<std::string> display = std::nullopt);

// The program's one observer over the program's sources; made with its thread at the first
// call (once, also when callers race).
AudioSessionObserver& audio_session_observer();

}  // namespace quorvil::detection
