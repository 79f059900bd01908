/*
 * Counts capture failures in the registered slot. An event is checked for its shape and its code
 * first, and then raises the count under the slot's own mutex, the one count() takes.
 */
#include "host/capture_failure_observer.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>

#include "host/observer_registration.h"

namespace quorvil::host {
namespace {

ObserverRegistration<CaptureFailureObserverSlot>& failure_observer() {
  static ObserverRegistration<CaptureFailureObserverSlot> registration;
  return registration;
}

// The payload's code when it is a well-formed "error" payload.
std::optional<std::string_view> failure_event_code(const core::Json& payload) {
  const core::Json *code = nullptr, *message = nullptr, *session = nullptr;
  // A payload that is neither array nor object leaves all three pointers null and is refused
  // below.
  if (payload.is_array()) {
    if (payload.size() != 3) return std::nullopt;
    code = &payload[0], message = &payload[1], session = &payload[2];
  } else if (payload.is_object()) {
    auto at = [&](const char* key) { return payload.contains(key) ? &payload[key] : nullptr; };
    code = at("code"), message = at("message"), session = at("sessionId");
  }
  if (!code || !code->is_string() || !message || !message->is_string()) return std::nullopt;
  // An object may leave sessionId out, but an array needs its third element, which may be null.
  if (session && !session->is_null() && !session->is_string()) return std::nullopt;
  // The view points into `payload` and is valid only as long as that is.
  return code->get_ref<const std::string&>();
}

}  // namespace

void register_capture_failure_observer(std::shared_ptr<CaptureFailureObserverSlot> slot) {
  failure_observer().set(std::move(slot));
}

void observe_capture_failure_event(const core::Json& payload) {
  auto slot = failure_observer().get();
  // An empty optional equals no text, so a malformed payload also stops here.
  if (!slot || failure_event_code(payload) != "AUDIO_CAPTURE_FAILED") return;
  std::lock_guard lock(slot->mutex);
  if (slot->failures < std::numeric_limits<std::uint64_t>::max()) ++slot->failures;
}

}  // namespace quorvil::host
