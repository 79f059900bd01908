/*
 * Gathers the text of one session's live lines into a single string, up to a size limit. A payload
 * must have the full line shape before its fields are read, and the observer changes only under
 * its slot's lock.
 */
#include "host/live_transcript_observer.h"

#include "core/text.h"

namespace quorvil::host {
namespace {

std::mutex g_registered_mutex;
std::shared_ptr<LiveTranscriptObserverSlot> g_registered;

std::shared_ptr<LiveTranscriptObserverSlot> registered() {
  std::lock_guard lock(g_registered_mutex);
  return g_registered;
}

bool is_line_payload(const core::Json& payload) {
  if (!payload.is_object()) return false;
  auto has = [&](const char* key, auto test) { return payload.contains(key) && test(payload[key]); };
  // A non-negative number built from a signed C++ integer is not stored as unsigned, so both forms
  // are accepted.
  auto count = [](const core::Json& v) { return v.is_number_unsigned() || (v.is_number_integer() && v >= 0); };
  return has("sessionId", [](const core::Json& v) { return v.is_string(); }) && has("seq", count) &&
         has("text", [](const core::Json& v) { return v.is_string(); }) &&
         has("isFinal", [](const core::Json& v) { return v.is_boolean(); }) && has("ts", count);
}

}  // namespace

void register_live_transcript_observer(std::shared_ptr<LiveTranscriptObserverSlot> slot) {
  std::lock_guard lock(g_registered_mutex);
  g_registered = std::move(slot);
}

void observe_live_text(const core::Json& payload) {
  auto slot = registered();
  if (!slot || !is_line_payload(payload)) return;
  const auto& text = payload["text"].get_ref<const std::string&>();
  std::lock_guard lock(slot->mutex);
  auto& observer = slot->observer;
  if (observer.frozen || !observer.session || *observer.session != payload["sessionId"].get<std::string>()) return;
  if (core::trim(text).empty()) return;
  ++observer.lines;
  // The strict comparison leaves room for the space: with 90 bytes kept and a limit of 100, a line
  // of 9 fits and one of 10 does not. A line that does not fit is still counted, and a shorter one
  // may follow.
  if (observer.text.size() + text.size() < kLiveTextLimit) {
    observer.text += text;
    observer.text += ' ';
  }
}

}  // namespace quorvil::host
