/*
 * Appends delivered transcript lines to the registered observer's text and counts them. The
 * payload is parsed before the slot's mutex is taken, and the observer's state is tested and
 * changed under that one lock.
 */
#include "sealed_case/live_transcript_observer.h"

#include "core/text.h"
#include "host/observer_registration.h"
#include "sealed_case/live_line_payload.h"

namespace quorvil::sealed_case {
namespace {

host::ObserverRegistration<LiveTranscriptObserverSlot>& text_observer() {
  static host::ObserverRegistration<LiveTranscriptObserverSlot> registration;
  return registration;
}

}  // namespace

void register_live_transcript_observer(std::shared_ptr<LiveTranscriptObserverSlot> slot) {
  text_observer().set(std::move(slot));
}

void observe_live_text(const core::Json& payload) {
  auto slot = text_observer().get();
  if (!slot) return;
  const auto line = read_live_line_payload(payload);
  if (!line) return;
  const std::string_view text = line->text;
  std::lock_guard lock(slot->mutex);
  auto& observer = slot->observer;
  if (observer.frozen || !observer.session || *observer.session != line->session_id) return;
  if (core::trim(text).empty()) return;
  ++observer.lines;
  // A line that does not fit is left out whole but stays counted. With 65000 bytes held, a
  // 600-byte line is skipped, while a later one of 100 bytes is still added.
  if (observer.text.size() + text.size() < kLiveTextLimit) {
    observer.text += text;
    observer.text += ' ';
  }
}

}  // namespace quorvil::sealed_case
