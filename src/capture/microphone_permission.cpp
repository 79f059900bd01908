/*
 * Decides whether a recording may open the microphone, and turns a refusal into the error the user
 * reads. The default input is looked at first, then the permission state the backend already
 * knows, and the user is asked only when that state is undecided. The answer to that question
 * comes back through a one-element queue, so it may arrive on another thread while the coroutine
 * waits with a deadline.
 */
#include "capture/microphone_permission.h"

#include "capture/capture_chunk.h"

#include "core/bounded_queue.h"
#include "core/log.h"

namespace quorvil::capture {
namespace {

namespace pa = platform::audio;
constexpr std::string_view kMicrophonePermissionLog = "quorvil::capture::microphone";

// Released means the backend let go of the callback without an answer, which is kept apart from a
// refusal and from a timeout.
enum class Answer { Granted, Refused, TimedOut, Released };

core::Task<Answer> request_microphone_access(pa::AudioBackend& backend, std::chrono::milliseconds limit) {
  core::log::info(kMicrophonePermissionLog, "macOS microphone permission", {{"category", "requesting"}});
  auto [tx, rx] = core::make_bounded_queue<bool>(1);
  // The backend may call the answer from any thread, or drop it without calling it.
  backend.request_microphone_access([sender = std::move(tx)](bool granted) mutable {
    (void)sender.try_send(granted);
    // Dropping the sender closes the queue. The same happens when the callback is destroyed
    // uncalled, so the waiting loop ends at once instead of running to the deadline.
    sender.reset();
  });
  const auto deadline = MonoClock::now() + limit;
  while (true) {
    // The queue is read before the deadline is tested, so an answer that arrived just as time ran
    // out still counts. The item is also tested before the closed flag, because the callback sends
    // and closes in one go.
    auto got = rx.try_receive();
    if (got.item) co_return *got.item ? Answer::Granted : Answer::Refused;
    if (got.closed) co_return Answer::Released;
    auto now = MonoClock::now();
    if (now >= deadline) co_return Answer::TimedOut;
    // A wake-up proves nothing by itself; the loop reads the queue again and waits only for the
    // time that remains.
    co_await rx.doorbell()->wait_for(deadline - now);
  }
}

}  // namespace

AudioPipelineError microphone_permission_error(std::string_view status) {
  core::log::warn(kMicrophonePermissionLog, "macOS microphone permission unavailable", {{"category", status}});
  using Kind = AudioPipelineError::Kind;
  if (status == "denied") return AudioPipelineError::of(Kind::MicrophonePermissionDenied);
  if (status == "timeout") {
    return AudioPipelineError::stream_build(
        "Microphone permission was not answered in time. Respond to the macOS permission prompt, then retry "
        "recording.");
  }
  if (status == "restricted") {
    return AudioPipelineError::stream_build(
        "macOS microphone access is restricted. Ask your Mac administrator to allow microphone access for Quorvil, "
        "then retry.");
  }
  // Here the sound server answers for the microphone: no server or no input device.
  return AudioPipelineError::stream_build(std::string(kMicrophoneUnavailableHint));
}

core::Task<PipelineResult<void>> check_microphone_permission(pa::AudioBackend& backend, const CaptureLimits& limits) {
  // Only a reported device with id 0 counts as a missing microphone. When no device is returned at
  // all, the decision is left to the access state below.
  if (auto device = backend.default_device(pa::Endpoint::DefaultInput); device && device->id == 0) {
    co_return std::unexpected(AudioPipelineError::of(AudioPipelineError::Kind::MicrophoneMissing));
  }
  switch (backend.microphone_access()) {
    case pa::MicrophoneAccess::Authorized: co_return PipelineResult<void>{};
    case pa::MicrophoneAccess::Restricted: co_return std::unexpected(microphone_permission_error("restricted"));
    case pa::MicrophoneAccess::Denied: co_return std::unexpected(microphone_permission_error("denied"));
    case pa::MicrophoneAccess::Unavailable: co_return std::unexpected(microphone_permission_error("unavailable"));
    case pa::MicrophoneAccess::NotDetermined: break;
  }
  switch (co_await request_microphone_access(backend, limits.microphone_permission)) {
    case Answer::Granted:
      core::log::info(kMicrophonePermissionLog, "macOS microphone permission", {{"category", "authorized"}});
      co_return PipelineResult<void>{};
    case Answer::Refused: co_return std::unexpected(microphone_permission_error("denied"));
    case Answer::TimedOut: co_return std::unexpected(microphone_permission_error("timeout"));
    case Answer::Released: co_return std::unexpected(microphone_permission_error("callback_unavailable"));
  }
  co_return std::unexpected(microphone_permission_error("unavailable"));
}

}  // namespace quorvil::capture
