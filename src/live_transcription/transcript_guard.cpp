#include "live_transcription/transcript_guard.h"

#include <array>

#include "core/code_points.h"

namespace quorvil::live_transcription {
namespace {

constexpr std::array<std::string_view, 5> kFillers = {"um", "uh", "hmm", "erm", "ah"};
constexpr std::u32string_view kChineseFillers = U"嗯啊呃额哦唔哼";

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string strip_fillers(std::string rest) {
  for (;;) {
    const std::u32string points = core::utf8_to_code_points(rest);
    std::size_t chinese = 0;
    while (chinese < points.size() && kChineseFillers.find(points[chinese]) != std::u32string_view::npos) ++chinese;
    if (chinese > 0) {
      rest = core::code_points_to_utf8(std::u32string_view(points).substr(chinese));
      continue;
    }
    bool stripped = false;
    for (auto token : kFillers) {
      if (token.size() == 3 && rest.size() < 3) continue;
      if (starts_with(rest, token)) {
        rest.erase(0, token.size());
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
  state.last_key.reset();
  state.activity_key.reset();
  state.last_remembered_seq.reset();
  state.open_warning = false;
}

void disarm_transcript_guard(TranscriptGuardState& state) {
  std::lock_guard lock(state.mutex);
  state.last_activity.reset();
  state.open_warning = false;
}

bool guard_transcript_line(TranscriptGuardState& state, std::string_view session_id, std::uint64_t seq,
                           std::string_view text, bool is_final) {
  std::function<void()> close_warning;
  {
    std::lock_guard lock(state.mutex);
    if ((!state.watched_session_id || *state.watched_session_id != session_id) && session_id != "active") return true;
    const auto noted_activity = state.last_activity;
    const auto now = std::chrono::steady_clock::now();
    const std::string key = transcript_key(text);

    const bool same_as_last = state.last_key && *state.last_key == key && state.last_key_seq == seq;
    if (!same_as_last && state.history.is_recent_repeat(text)) return false;

    const bool same_line_activity = state.activity_key && state.activity_seq == seq;
    const bool adds_nothing = same_line_activity && state.activity_key->find(key) != std::string::npos;
    if (!adds_nothing) {
      std::string rest = key;
      const auto& entries = state.history.entries();
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (starts_with(rest, *it)) {
          rest.erase(0, it->size());
          break;
        }
      }
      if (same_line_activity && starts_with(rest, *state.activity_key)) rest.erase(0, state.activity_key->size());
      rest = strip_fillers(std::move(rest));
      if (!rest.empty()) {
        bool counts = true;
        if (!is_final) {
          const auto unit = repeated_unit(text);
          counts = is_substantial_text(unit ? std::string_view(*unit) : text);
          for (const auto& entry : entries)
            if (counts && starts_with(entry, key)) counts = false;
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
    if (is_final && state.last_remembered_seq != seq) {
      state.history.remember_final_text(text);
      state.last_remembered_seq = seq;
    }
    if (state.last_activity != noted_activity && state.open_warning) {
      state.open_warning = false;
      close_warning = state.close_warning_window;
    }
  }
  if (close_warning) close_warning();
  return true;
}

}  // namespace quorvil::live_transcription
