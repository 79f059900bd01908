/*
 * Feeds delivered transcript lines to the registered observer, which counts them and remembers the
 * cue words heard. A line passes from the registration to the payload reader and only then under
 * the slot's mutex, so parsing never holds up a check that is copying the observer. The local
 * shared pointer keeps the slot alive if it is unregistered meanwhile.
 */
#include "sealed_case/live_line_observer.h"

#include <algorithm>
#include <cstring>

#include "core/text.h"
#include "host/observer_registration.h"
#include "sealed_case/live_line_payload.h"

namespace quorvil::sealed_case {
namespace {

host::ObserverRegistration<LiveLineObserverSlot>& line_observer() {
  static host::ObserverRegistration<LiveLineObserverSlot> registration;
  return registration;
}

// Plain range tests do not depend on the locale, and bytes of non-ASCII characters fall outside
// both ranges.
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view token, std::string_view word) {
  return std::ranges::equal(token, word, [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

}  // namespace

bool contains_word(std::string_view text, std::string_view word) {
  // A word of letters only can equal a run; the search jumps between the places where its first
  // letter stands, in either case, instead of walking every character.
  if (word.empty() || !std::ranges::all_of(word, ascii_letter) || word.size() > text.size()) return false;
  const char first = ascii_lower(word.front());
  // One pass for each case of the first letter. In "Amber," the pass for 'a' finds no start for
  // "amber"; the pass for 'A' finds offset 0, the run ends before the comma, and the word matches.
  for (const char wanted : {first, static_cast<char>(first - 'a' + 'A')}) {
    const char* const begin = text.data();
    // The last offset where the word still fits. The size test above keeps this from pointing
    // before the text.
    const char* const last = begin + (text.size() - word.size());
    for (const char* at = begin; at <= last; ++at) {
      at = static_cast<const char*>(std::memchr(at, wanted, static_cast<std::size_t>(last - at) + 1));
      if (at == nullptr) break;
      const std::size_t start = static_cast<std::size_t>(at - begin);
      const std::size_t end = start + word.size();
      // Both neighbours must be non-letters or the text's edge: in "chambers" the match at offset
      // 2 fails because 'h' stands before it.
      if ((start == 0 || !ascii_letter(text[start - 1])) && (end == text.size() || !ascii_letter(text[end])) &&
          equal_ignoring_case(text.substr(start, word.size()), word)) {
        return true;
      }
    }
  }
  return false;
}

void register_live_line_observer(std::shared_ptr<LiveLineObserverSlot> slot) { line_observer().set(std::move(slot)); }

void observe_live_line(const core::Json& payload) {
  auto slot = line_observer().get();
  if (!slot) return;
  const auto line = read_live_line_payload(payload);
  if (!line) return;
  std::lock_guard lock(slot->mutex);
  auto& observer = slot->observer;
  if (observer.closed || !observer.session || *observer.session != line->session_id) return;
  // Blank lines leave before the limits are tested, so they neither count nor raise the overflow
  // flag.
  if (core::trim(line->text).empty()) return;
  // A text of exactly 65536 bytes still passes, and so does line number 100000. A line beyond
  // either limit is not searched for cue words.
  if (line->text.size() > kLiveLineTextLimit || observer.lines >= kLiveLineCountLimit) {
    observer.overflow = true;
    return;
  }
  ++observer.lines;
  for (std::size_t i = 0; i < kLiveCueWords.size(); ++i)
    if (contains_word(line->text, kLiveCueWords[i])) observer.cues[i] = true;
}

}  // namespace quorvil::sealed_case
