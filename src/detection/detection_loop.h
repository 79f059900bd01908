// The detection poll: ten times a second it reads the preferences, the latest audio sample
// and whether the person is busy, runs a tick and sends the status when it changed. While
// detection is off or the sound server cannot tell streams apart it holds no observation,
// sends the status only when something was shown, and wakes about once a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/runtime.h"
#include "detection/detection_tick.h"

namespace quorvil::detection {

inline constexpr std::chrono::milliseconds kDetectionPeriod{100};
// The extra pause of an unusable tick.
inline constexpr std::chrono::milliseconds kUnusablePause{900};

// What the poll needs of the observer: a registration that keeps it sampling, and its
// latest sample.
class ObservationSource {
 public:
  virtual ~ObservationSource() = default;
  virtual void register_consumer() = 0;
  virtual void unregister_consumer() = 0;
  virtual std::optional<AudioSessionSnapshot> latest() const = 0;
  // While reading the latest sample again would give the same processes, stamped with the
  // present moment: a number of that sample (never 0) and that moment. None when a read may
  // differ, and from a source that cannot tell. Asked before `latest`: a sample published in
  // between only has the next tick read again.
  struct Current {
    std::uint64_t revision = 0;
    Instant now;
  };
  virtual std::optional<Current> current() const { return std::nullopt; }
};

// The observer's registration through a lease of its own.
class ObserverObservation : public ObservationSource {
 public:
  explicit ObserverObservation(AudioSessionObserver& observer) : m_observer(observer) {}
  void register_consumer() override { m_lease.emplace(m_observer.lease()); }
  void unregister_consumer() override { m_lease.reset(); }
  std::optional<AudioSessionSnapshot> latest() const override { return m_observer.snapshot(); }
  std::optional<Current> current() const override {
    const auto revision = m_observer.current_revision();
    if (revision == 0) return std::nullopt;
    return Current{revision, std::chrono::steady_clock::now()};
  }

 private:
  AudioSessionObserver& m_observer;
  std::optional<AudioSessionLease> m_lease;
};

struct DetectionPollSources {
  ObservationSource* observation = nullptr;
  std::function<MeetingDetectionPreferences()> preferences;
  // The sound server tells which process each stream belongs to.
  std::function<bool()> supported;
  std::function<core::Task<DetectionBusy>()> busy;
  std::function<std::optional<AccountScope>()> account_scope;
  // Only looked at, never taken: a tick never makes a recording start fail.
  std::function<bool()> transition_held;
  std::function<Instant()> now;
  // Makes the suggestion window, not shown, when detection becomes usable.
  std::function<void()> prepare_window;
  std::function<void()> emit_status;
};

class DetectionPoll {
 public:
  DetectionPoll(MeetingDetection& detection, DetectionPollSources sources)
      : m_detection(detection), m_sources(std::move(sources)) {}
  DetectionPoll(const DetectionPoll&) = delete;
  DetectionPoll& operator=(const DetectionPoll&) = delete;

  // One tick; answers the pause to take before waiting for the next one. A tick that finds
  // what the last one went by unchanged (the sample still current, the same preferences, busy
  // state, transition and account) and the rules settled on it copies no sample.
  core::Task<std::chrono::milliseconds> tick();
  bool registered() const { return m_registered; }

 private:
  // What a usable tick goes by besides the rules' own state: the sample by its number.
  struct Inputs {
    std::uint64_t revision = 0;
    MeetingDetectionPreferences preferences;
    DetectionBusy busy = DetectionBusy::Idle;
    bool transition_held = false;
    std::optional<AccountScope> account_scope;
    bool operator==(const Inputs&) const = default;
  };

  MeetingDetection& m_detection;
  DetectionPollSources m_sources;
  bool m_registered = false;
  // The last usable tick's, when its sample was current.
  std::optional<Inputs> m_last;
};

// The first tick instant after `now` of a period that began at `start`: a late tick is
// followed by the next multiple of the period, never by a burst.
Instant next_tick_after(Instant start, std::chrono::milliseconds period, Instant now);

// Runs the poll until the process ends.
core::Task<void> meeting_detection_loop(DetectionPoll& poll);

}  // namespace quorvil::detection
