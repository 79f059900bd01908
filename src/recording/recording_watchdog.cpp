#include "recording/recording_watchdog.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "capture/audio_pipeline.h"
#include "core/log.h"
#include "desktop/window_titles.h"
#include "host/app_spawn.h"
#include "host/transition_lock.h"

namespace quorvil::recording {
namespace {

constexpr std::string_view kRecordingWatchdogLog = "quorvil::capture::watchdog";
constexpr std::string_view kPopupTitle = "Quorvil — Recording inactivity";
constexpr double kPopupWidth = 420;
constexpr double kPopupHeight = 160;

bool same_warning(const std::optional<InactivityWarning>& a, const InactivityWarning& b) {
  return a && a->session_id == b.session_id && a->deadline_ms == b.deadline_ms;
}

core::Task<void> watchdog_task(std::shared_ptr<RecordingWatchdog> watchdog, std::uint64_t generation,
                               WatchdogEnvironment env, core::QueueReceiver<bool> stop) {
  while (true) {
    const auto end = std::chrono::steady_clock::now() + kWatchdogTick;
    while (true) {
      auto got = stop.try_receive();
      if (got.item || got.closed) co_return;
      const auto now = std::chrono::steady_clock::now();
      if (now >= end) break;
      co_await stop.doorbell()->wait_for(end - now);
    }
    const bool goes_on = co_await watchdog->run_turn(generation, env);
    if (!goes_on) co_return;
  }
}

// Bottom right of the monitor, `16·s` from its edges, in physical pixels.
shell::Point popup_position(const shell::MonitorInfo& monitor, shell::Size outer) {
  const double s = monitor.scale_factor;
  const double margin = static_cast<double>(static_cast<std::int64_t>(16 * s));
  const auto& g = monitor.geometry;
  return {g.position.x + std::max(0.0, g.size.width - margin - outer.width),
          g.position.y + std::max(0.0, g.size.height - margin - outer.height)};
}

}  // namespace

std::uint64_t WatchdogClock::unix_millis_now() const {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
             .count()));
}

core::Json inactivity_warning_json(const InactivityWarning& warning) {
  core::Json out = core::Json::object();
  out["sessionId"] = warning.session_id;
  out["deadlineMs"] = warning.deadline_ms;
  return out;
}

RecordingWatchdog::RecordingWatchdog(std::shared_ptr<live_transcription::TranscriptGuardState> guard)
    : m_guard(std::move(guard)) {}

std::optional<InactivityWarning> RecordingWatchdog::open_warning_locked() const {
  // The transcript guard withdraws a warning by clearing its flag.
  if (!m_guard->open_warning) return std::nullopt;
  return m_warning;
}

std::uint64_t RecordingWatchdog::arm_generation() const {
  std::lock_guard lock(m_guard->mutex);
  return m_arm_generation;
}

std::optional<InactivityWarning> RecordingWatchdog::open_warning() const {
  std::lock_guard lock(m_guard->mutex);
  return open_warning_locked();
}

std::optional<WatchInstant> RecordingWatchdog::last_activity() const {
  std::lock_guard lock(m_guard->mutex);
  return m_guard->last_activity;
}

void RecordingWatchdog::note_activity(WatchInstant at) {
  std::lock_guard lock(m_guard->mutex);
  if (!m_guard->last_activity || *m_guard->last_activity < at) m_guard->last_activity = at;
}

std::uint64_t RecordingWatchdog::arm_state(std::string session_id, WatchInstant now, host::AppHandle app) {
  live_transcription::arm_transcript_guard(*m_guard, session_id);
  core::QueueSender<bool> previous;
  std::uint64_t generation;
  {
    std::lock_guard lock(m_guard->mutex);
    generation = ++m_arm_generation;
    m_guard->last_activity = now;
    // Speech the guard lets through withdraws the warning from the screen as well.
    m_guard->close_warning_window = [app] { close_inactivity_warning_window(app); };
    m_warning.reset();
    m_shown_incognito.reset();
    std::swap(m_stop, previous);
  }
  (void)previous.try_send(true);
  return generation;
}

std::uint64_t RecordingWatchdog::arm(std::string session_id, WatchdogEnvironment env) {
  const auto generation = arm_state(std::move(session_id), env.clock->now(), env.app);
  close_inactivity_warning_window(env.app);
  auto [stop_tx, stop_rx] = core::make_bounded_queue<bool>(1);
  {
    std::lock_guard lock(m_guard->mutex);
    // Armed again meanwhile: that arming's task is the one that runs.
    if (generation != m_arm_generation) return generation;
    m_stop = std::move(stop_tx);
  }
  const host::AppHandle app = env.app;
  host::spawn_for_app(app, watchdog_task(shared_from_this(), generation, std::move(env), std::move(stop_rx)),
                      host::TaskLength::UntilStopped);
  return generation;
}

bool RecordingWatchdog::meter_wanted(std::uint64_t arm_generation) const {
  std::lock_guard lock(m_guard->mutex);
  return arm_generation == m_arm_generation && m_guard->last_activity.has_value();
}

std::optional<bool> RecordingWatchdog::meter_activity(std::uint64_t arm_generation, WatchInstant at) {
  std::lock_guard lock(m_guard->mutex);
  if (arm_generation != m_arm_generation || !m_guard->last_activity) return std::nullopt;
  m_guard->last_activity = at;
  const bool open = open_warning_locked().has_value();
  m_warning.reset();
  m_guard->open_warning = false;
  return open;
}

void RecordingWatchdog::stop_task(std::uint64_t arm_generation) {
  core::QueueSender<bool> stop;
  {
    std::lock_guard lock(m_guard->mutex);
    if (arm_generation != m_arm_generation) return;
    std::swap(m_stop, stop);
  }
  (void)stop.try_send(true);
}

void RecordingWatchdog::disarm(const WatchdogEnvironment& env) {
  live_transcription::disarm_transcript_guard(*m_guard);
  core::QueueSender<bool> stop;
  {
    std::lock_guard lock(m_guard->mutex);
    ++m_arm_generation;
    m_warning.reset();
    m_shown_incognito.reset();
    std::swap(m_stop, stop);
  }
  (void)stop.try_send(true);
  close_inactivity_warning_window(env.app);
}

core::Task<bool> RecordingWatchdog::run_turn(std::uint64_t arm_generation, WatchdogEnvironment env) {
  // Sample the pipeline's latest activity and the time.
  std::optional<WatchInstant> pipeline = env.pipeline_activity ? env.pipeline_activity() : std::nullopt;
  const auto now = env.clock->now();
  Decision decision = Decision::Nothing;
  std::optional<InactivityWarning> warning;
  {
    // A newer arming ends this turn; a warning closed elsewhere is forgotten.
    std::lock_guard lock(m_guard->mutex);
    if (arm_generation != m_arm_generation) co_return false;
    if (m_warning && !m_guard->open_warning) m_warning.reset();
    auto& last = m_guard->last_activity;
    if (last && pipeline && *pipeline > *last) last = *pipeline;
    // Decide: warn before the limit, withdraw the warning after new activity, pause at its deadline.
    if (!last) {
      decision = Decision::Nothing;
    } else if (!m_warning) {
      if (!(now + kWarningLead < *last + kInactivityLimit)) {
        const auto deadline = std::max<WatchInstant>(*last + kInactivityLimit, now + kWarningLead);
        const auto ahead = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        m_warning = InactivityWarning{m_guard->watched_session_id.value_or(""),
                                      env.clock->unix_millis_now() + static_cast<std::uint64_t>(ahead), *last,
                                      deadline};
        m_guard->open_warning = true;
        decision = Decision::Show;
      }
    } else if (*last != m_warning->activity_at) {
      m_warning.reset();
      m_guard->open_warning = false;
      decision = Decision::Close;
    } else if (now >= m_warning->deadline) {
      decision = Decision::Pause;
    }
    warning = m_warning;
  }
  // The warning window shows differently in incognito mode.
  const bool incognito = env.incognito ? env.incognito() : false;
  // Carry out the decision outside the guard.
  switch (decision) {
    case Decision::Nothing: {
      bool again = false;
      {
        std::lock_guard lock(m_guard->mutex);
        again = warning && m_shown_incognito && *m_shown_incognito != incognito;
        if (again) m_shown_incognito = incognito;
      }
      if (again) show_warning(*warning, env);
      break;
    }
    case Decision::Show: {
      {
        std::lock_guard lock(m_guard->mutex);
        m_shown_incognito = incognito;
      }
      show_warning(*warning, env);
      break;
    }
    case Decision::Close: close_inactivity_warning_window(env.app); break;
    case Decision::Pause: {
      const bool paused = co_await try_pause(arm_generation, env);
      if (paused) co_return false;
      break;
    }
  }
  co_return true;
}

core::Task<bool> RecordingWatchdog::try_pause(std::uint64_t arm_generation, const WatchdogEnvironment& env) {
  // A transition under way postpones the pause by one turn; it is never waited for.
  if (!env.transition_lock) co_return false;
  auto held = env.transition_lock->try_acquire();
  if (!held) co_return false;
  std::string session_id;
  {
    std::lock_guard lock(m_guard->mutex);
    session_id = m_guard->watched_session_id.value_or("");
  }
  if (!env.still_recording) co_return false;
  const bool recording = co_await env.still_recording(session_id);
  if (!recording) co_return false;
  std::optional<WatchInstant> pipeline = env.pipeline_activity ? env.pipeline_activity() : std::nullopt;
  const auto now = env.clock->now();
  {
    std::lock_guard lock(m_guard->mutex);
    if (arm_generation != m_arm_generation) co_return false;
    auto latest = m_guard->last_activity;
    if (pipeline && (!latest || *pipeline > *latest)) latest = pipeline;
    if (!latest) co_return false;
    if (auto open = open_warning_locked()) {
      if (*latest != open->activity_at || now < open->deadline) co_return false;
    } else if (std::chrono::duration_cast<std::chrono::seconds>(now - *latest).count() <= 599) {
      co_return false;
    }
  }
  const bool incognito = env.incognito ? env.incognito() : false;
  core::log::info(kRecordingWatchdogLog, fmt::format("Automatically pausing recording after inactivity (incognito={})", incognito));
  if (!env.pause_recording) co_return false;
  const bool paused = co_await env.pause_recording();
  co_return paused;
}

void RecordingWatchdog::show_warning(const InactivityWarning& warning, const WatchdogEnvironment& env) {
  {
    std::lock_guard lock(m_guard->mutex);
    if (!same_warning(open_warning_locked(), warning)) return;
  }
  if (!env.app.shell) return;
  (void)env.app.shell->emit_all(kInactivityWarningEvent, inactivity_warning_json(warning));
  auto guard = m_guard;
  auto self = shared_from_this();
  auto incognito_now = env.incognito;
  auto* shell = env.app.shell;
  const std::string title = desktop::window_title(env.app, kInactivityWarningWindow, kPopupTitle);
  (void)shell->run_on_main_thread([self, guard, warning, incognito_now, shell, title] {
    const auto still_open = [&] {
      std::lock_guard lock(guard->mutex);
      return same_warning(self->open_warning_locked(), warning);
    };
    if (!still_open()) return;
    const bool incognito = incognito_now ? incognito_now() : false;
    const std::string label(kInactivityWarningWindow);
    if (!incognito) {
      // The main window shows the warning itself.
      if (shell->window_exists(label)) (void)shell->close_window(label);
      return;
    }
    if (shell->window_exists(label)) {
      (void)shell->show_window(label);
      return;
    }
    shell::WindowConfig config;
    config.label = label;
    config.title = title;
    config.url = "index.html";
    config.width = kPopupWidth;
    config.height = kPopupHeight;
    config.visible = false;
    if (auto created = shell->create_window(config); !created) {
      core::log::warn(kRecordingWatchdogLog, fmt::format("Could not show recording inactivity popup: {}", created.error().message));
      return;
    }
    auto monitor = shell->window_monitor("main");
    if (!monitor) monitor = shell->window_monitor(label);
    if (monitor) {
      const double s = monitor->scale_factor;
      (void)shell->set_window_position(label, popup_position(*monitor, {kPopupWidth * s, kPopupHeight * s}));
    }
    if (still_open() && (incognito_now ? incognito_now() : false)) {
      (void)shell->show_window(label);
    } else {
      (void)shell->close_window(label);
    }
  });
}

core::Task<core::Status> RecordingWatchdog::keep_recording(std::string session_id, std::uint64_t deadline_ms,
                                                           WatchdogEnvironment env) {
  auto& lock = env.transition_lock ? *env.transition_lock : host::recording_transition_lock();
  auto held = lock.try_acquire();
  if (!held) co_return core::fail(std::string(host::kTransitionInProgress));
  {
    std::lock_guard guard(m_guard->mutex);
    const auto now = env.clock->now();
    auto open = open_warning_locked();
    if (!open || open->session_id != session_id || open->deadline_ms != deadline_ms || !m_guard->last_activity) {
      co_return core::fail(std::string(kWarningNoLongerActive));
    }
    m_guard->last_activity = now;
    m_warning.reset();
    m_guard->open_warning = false;
  }
  close_inactivity_warning_window(env.app);
  co_return core::ok();
}

namespace {

std::optional<WatchInstant> audio_activity(const capture::SharedInstant& last_audible, const std::atomic<bool>& live_active,
                                           const capture::SharedOptionalInstant& last_live_update,
                                           const core::JoinHandle<void>& consumer, WatchInstant now) {
  const auto last_live = last_live_update.get();
  const bool consumer_running = consumer && !consumer.is_finished();
  if (live_active.load() && last_live && consumer_running &&
      std::chrono::duration_cast<std::chrono::seconds>(now - *last_live) <= kLiveDeliveryWindow) {
    return std::nullopt;
  }
  return last_audible.get();
}

}  // namespace

std::optional<WatchInstant> pipeline_audio_activity(const capture::AudioPipelineHandle& handle, WatchInstant now) {
  return audio_activity(*handle.last_audible, *handle.live_active, *handle.last_live_update, handle.consumer, now);
}

std::function<std::optional<WatchInstant>()> pipeline_activity_reader(const capture::AudioPipelineHandle& handle) {
  return [last_audible = handle.last_audible, live_active = handle.live_active, last_live = handle.last_live_update,
          consumer = handle.consumer] {
    return audio_activity(*last_audible, *live_active, *last_live, consumer, std::chrono::steady_clock::now());
  };
}

void close_inactivity_warning_window(const host::AppHandle& app) {
  if (!app.shell) return;
  (void)app.shell->emit_all(kInactivityWarningEvent, core::Json());
  const std::string label(kInactivityWarningWindow);
  if (app.shell->window_exists(label)) (void)app.shell->close_window(label);
}

core::Json get_recording_inactivity_warning(const host::AppHandle& app) {
  auto watchdog = app.states ? app.states->try_state<RecordingWatchdog>() : nullptr;
  if (!watchdog) return core::Json();
  auto warning = watchdog->open_warning();
  return warning ? inactivity_warning_json(*warning) : core::Json();
}

core::Task<core::Status> keep_recording_after_inactivity(host::AppHandle app, std::string session_id,
                                                         std::uint64_t deadline_ms) {
  auto watchdog = app.states ? app.states->try_state<RecordingWatchdog>() : nullptr;
  WatchdogEnvironment env;
  env.app = app;
  env.transition_lock = &host::recording_transition_lock();
  if (!watchdog) {
    auto held = env.transition_lock->try_acquire();
    if (!held) co_return core::fail(std::string(host::kTransitionInProgress));
    co_return core::fail(std::string(kWarningNoLongerActive));
  }
  co_return co_await watchdog->keep_recording(std::move(session_id), deadline_ms, std::move(env));
}

}  // namespace quorvil::recording
