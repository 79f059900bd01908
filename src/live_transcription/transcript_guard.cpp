/*
 * Decides for each live line whether it is delivered, and whether it counts as new speech. A line
 * is reduced to its key and tested against the history of final texts; what remains after known
 * text and fillers are stripped decides whether the activity time moves. Arming sets the watched
 * session and a fresh activity time, and disarming clears that time. All state is read and changed
 * under the one mutex, except that the warning is closed after its release.
 */
#include "live_transcription/transcript_guard.h"

#include <array>

namespace quorvil::live_transcription {
namespace {

constexpr std::array<std::string_view, 5> kFillers = {"um", "uh", "hmm", "erm", "ah"};
// Seven characters of three bytes each.
constexpr std::string_view kChineseFillers = "嗯啊呃额哦唔哼";
static_assert(kChineseFillers.size() == 7 * 3);

bool starts_with_chinese_filler(std::string_view rest) {
  for (std::size_t at = 0; at < kChineseFillers.size(); at += 3)
    if (rest.starts_with(kChineseFillers.substr(at, 3))) return true;
  return false;
}

// `rest` is (the end of) a key, whole UTF-8 characters.
std::string_view strip_fillers(std::string_view rest) {
  // Repeats until no filler leads, so "umhmm嗯ok" becomes "ok". Keys have no spaces, so a filler
  // also matches the start of a longer word; the caller only asks whether anything is left.
  for (;;) {
    if (starts_with_chinese_filler(rest)) {
      do rest.remove_prefix(3);
      while (starts_with_chinese_filler(rest));
      continue;
    }
    bool stripped = false;
    for (auto token : kFillers) {
      if (token.size() == 3 && rest.size() < 3) continue;
      if (rest.starts_with(token)) {
        rest.remove_prefix(token.size());
        stripped = true;
        break;
      }
    }
    if (!stripped) return rest;
  }
}

}  // namespace

void arm_transcript_guard(TranscriptGuardState& state, const std::string& session_id) {
  std::lock_guard lock(state.mutex);
  if (state.watched_session_id != session_id) state.history.clear();
  state.watched_session_id = session_id;
  state.last_activity = std::chrono::steady_clock::now();
  // Cleared on a resume too, so the first line is tested against the history and not excused as a
  // resend of the line before the pause.
  state.last_key.reset();
  state.activity_key.reset();
  state.last_remembered_seq.reset();
  state.open_warning = false;
}

void disarm_transcript_guard(TranscriptGuardState& state) {
  std::lock_guard lock(state.mutex);
  // Without an activity time, lines are still checked for repeats and finals remembered, but no
  // line counts as activity.
  state.last_activity.reset();
  state.open_warning = false;
}

bool guard_transcript_line(TranscriptGuardState& state, std::string_view session_id, std::uint64_t seq,
                           std::string_view text, bool is_final) {
  std::function<void()> close_warning;
  {
    std::lock_guard lock(state.mutex);
    // Lines of another session pass unchecked; the id "active" is checked whatever session is
    // watched.
    if ((!state.watched_session_id || *state.watched_session_id != session_id) && session_id != "active") return true;
    const auto noted_activity = state.last_activity;
    const auto now = std::chrono::steady_clock::now();
    const std::string key = transcript_key(text);

    // A final sent again with the same seq is already in the history and would be dropped as its
    // own repeat without this exception.
    const bool same_as_last = state.last_key && *state.last_key == key && state.last_key_seq == seq;
    if (!same_as_last && state.history.is_recent_repeat(text)) return false;

    const bool same_line_activity = state.activity_key && state.activity_seq == seq;
    // A revision that only shortens the line, such as "hello" after "hello world", brings no new
    // speech.
    const bool adds_nothing = same_line_activity && state.activity_key->find(key) != std::string::npos;
    if (!adds_nothing) {
      std::string_view rest = key;
      const auto& entries = state.history.entries();
      // Newest first, and only one entry is taken off.
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (rest.starts_with(*it)) {
          rest.remove_prefix(it->size());
          break;
        }
      }
      if (same_line_activity && rest.starts_with(*state.activity_key)) rest.remove_prefix(state.activity_key->size());
      rest = strip_fillers(rest);
      if (!rest.empty()) {
        bool counts = true;
        if (!is_final) {
          // A partial is judged by the phrase it repeats: "no no no no no" has five words but its
          // unit "no" has one, so it does not count.
          const auto unit = repeated_unit(text);
          counts = is_substantial_text(unit ? std::string_view(*unit) : text);
          // A partial that begins like a remembered text may be that text coming again, so it has
          // to grow past it first.
          for (const auto& entry : entries)
            if (counts && entry.starts_with(key)) counts = false;
        }
        if (counts && state.last_activity) {
          state.last_activity = now;
          state.activity_key = key;
          state.activity_seq = seq;
        }
      }
    }

    state.last_key = key;
    state.last_key_seq = seq;
    // A final resent with the same seq enters the history once.
    if (is_final && state.last_remembered_seq != seq) {
      state.history.remember_final_text(text);
      state.last_remembered_seq = seq;
    }
    if (state.last_activity != noted_activity && state.open_warning) {
      state.open_warning = false;
      close_warning = state.close_warning_window;
    }
  }
  // Called from a copy after the unlock, so a callback that takes this mutex cannot deadlock.
  if (close_warning) close_warning();
  return true;
}

}  // namespace quorvil::live_transcription
