/*
 * Counts the live lines of one observed session and marks which cue words they contained. The
 * registered slot is fetched under the registration's lock and its observer changed under the
 * slot's own, so delivering threads can run while a slot is replaced.
 */
#include "host/live_line_observer.h"

#include <algorithm>

#include "core/text.h"
#include "host/live_line_payload.h"
#include "host/observer_registration.h"

namespace quorvil::host {
namespace {

ObserverRegistration<LiveLineObserverSlot>& line_observer() {
  static ObserverRegistration<LiveLineObserverSlot> registration;
  return registration;
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view token, std::string_view word) {
  return std::ranges::equal(token, word, [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

}  // namespace

// Compares whole runs of ASCII letters, so any other byte ends a word: "Stop, now" matches "stop",
// but "stopped" does not. A `word` that is empty or holds a non-letter never matches.
bool contains_word(std::string_view text, std::string_view word) {
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && !ascii_letter(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && ascii_letter(text[at])) ++at;
    if (at > start && equal_ignoring_case(text.substr(start, at - start), word)) return true;
  }
  return false;
}

void register_live_line_observer(std::shared_ptr<LiveLineObserverSlot> slot) {
  line_observer().set(std::move(slot));
}

void observe_live_line(const core::Json& payload) {
  auto slot = line_observer().get();
  if (!slot) return;
  const auto line = read_live_line_payload(payload);
  if (!line) return;
  std::lock_guard lock(slot->mutex);
  auto& observer = slot->observer;
  if (observer.closed || !observer.session || *observer.session != line->session_id) return;
  if (core::trim(line->text).empty()) return;
  // Reached only by non-blank lines of the observed session, so others cannot set `overflow`. A
  // refused line is neither counted nor searched for cues.
  if (line->text.size() > kLiveLineTextLimit || observer.lines >= kLiveLineCountLimit) {
    observer.overflow = true;
    return;
  }
  ++observer.lines;
  for (std::size_t i = 0; i < kLiveCueWords.size(); ++i)
    if (contains_word(line->text, kLiveCueWords[i])) observer.cues[i] = true;
}

}  // namespace quorvil::host
