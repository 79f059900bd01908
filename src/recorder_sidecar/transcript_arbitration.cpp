/*
 * Turns one recorder event into at most one numbered transcript line. The event is first read into
 * text, device, time and finality; arbitration then compares it with the record's latest partials,
 * recent lines and recent keys, and either drops it or answers a line. The order of the checks
 * matters, because the recent lines must be compared before old ones are pruned and before the
 * event adds itself. Accepted partials and their final share one sequence number, held in the open
 * utterances until the final closes it.
 */
#include "recorder_sidecar/transcript_arbitration.h"

#include <fmt/format.h>

#include <set>

#include "core/code_points.h"
#include "core/text.h"
#include "core/clock.h"
#include "diagnostics/console_trace.h"

namespace quorvil::recorder_sidecar {
namespace {

constexpr double kSimilar = 0.6;
constexpr double kRolloverContainment = 0.72;
constexpr std::int64_t kDedupWindowMs = 10000;
constexpr std::int64_t kRolloverWindowMs = 20000;
constexpr std::size_t kRolloverExtraChars = 18;
constexpr std::size_t kPartialMargin = 2;
constexpr std::size_t kPreviewChars = 80;

std::size_t char_count(const std::string& text) { return core::utf8_to_code_points(text).size(); }

std::string preview(const std::string& text) {
  const std::u32string points = core::utf8_to_code_points(text);
  return core::code_points_to_utf8(std::u32string_view(points).substr(0, kPreviewChars));
}

std::set<std::pair<char32_t, char32_t>> pairs_of(const std::u32string& text) {
  std::set<std::pair<char32_t, char32_t>> out;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) out.insert({text[i], text[i + 1]});
  return out;
}

// Picks the unit by magnitude and answers milliseconds: 1'700'000'000 is taken as seconds and
// becomes 1'700'000'000'000, a value already that size passes unchanged, and
// 1'700'000'000'000'000'000 is divided by a million. Anything below 1'000'000'000, negatives
// included, answers nothing, so the caller falls back to the current time.
std::optional<std::int64_t> scaled_timestamp(std::int64_t value) {
  if (value > 999'999'999'999'999) return value / 1'000'000;
  if (value >= 1'000'000'000'000) return value;
  if (value >= 1'000'000'000) return value * 1000;
  return std::nullopt;
}

std::optional<std::int64_t> event_time(const core::Json& data) {
  auto it = data.find("timestamp");
  if (it == data.end()) return std::nullopt;
  if (it->is_string()) {
    auto time = core::parse_rfc3339(it->get<std::string>());
    if (time) return core::unix_millis(*time);
    return std::nullopt;
  }
  // An unsigned value above INT64_MAX would turn negative in the conversion to int64_t, so it
  // counts as unusable.
  if (it->is_number_integer() && !(it->is_number_unsigned() && it->get<std::uint64_t>() > INT64_MAX)) {
    return scaled_timestamp(it->get<std::int64_t>());
  }
  return std::nullopt;
}

bool similar(const std::string& a, const std::string& b) {
  auto [dice, contain] = text_similarity(a, b);
  return dice >= kSimilar || contain >= kSimilar;
}

}  // namespace

std::optional<ExtractedTranscript> extract_transcript(const core::Json& data, std::int64_t now_ms) {
  std::string keys;
  if (data.is_object()) {
    std::set<std::string> names;
    for (auto it = data.begin(); it != data.end(); ++it) names.insert(it.key());
    for (const std::string& name : names) keys += (keys.empty() ? "" : ", ") + name;
  }
  diagnostics::trace_line("[Screenpipe EXTRACT] raw data keys: " + keys);
  const core::Json* text = nullptr;
  if (data.is_object()) {
    // The `text` field is read only when the `transcription` key is absent; an empty or non-string
    // `transcription` does not fall through to it.
    if (auto it = data.find("transcription"); it != data.end()) {
      text = &*it;
    } else if (auto alt = data.find("text"); alt != data.end()) {
      text = &*alt;
    }
  }
  std::string trimmed;
  if (text && text->is_string()) trimmed = std::string(core::trim(text->get_ref<const std::string&>()));
  if (trimmed.empty()) {
    diagnostics::trace_line("[Screenpipe EXTRACT] no text found in transcription/text fields");
    return std::nullopt;
  }
  ExtractedTranscript out;
  out.text = std::move(trimmed);
  const auto final_it = data.contains("isFinal") ? data.find("isFinal") : data.find("is_final");
  // A missing or non-boolean flag counts as final; only an explicit false makes a partial.
  out.is_final = final_it == data.end() || !final_it->is_boolean() || final_it->get<bool>();
  out.event_ms = event_time(data).value_or(now_ms);
  const auto input = data.find("isInput");
  out.device = input != data.end() && input->is_boolean() && !input->get<bool>() ? "output" : "input";
  return out;
}

std::pair<double, double> text_similarity(const std::string& a, const std::string& b) {
  auto normalised = [](const std::string& text) {
    std::u32string out;
    for (char32_t c : core::utf8_to_code_points(text)) {
      if (core::is_unicode_alphanumeric(c)) out.push_back(c);
    }
    return out;
  };
  std::u32string x = normalised(a);
  std::u32string y = normalised(b);
  // When either text keeps at most one letter or digit, it has no pairs to compare, so both go
  // back to their raw characters, punctuation and spaces included.
  if (x.size() <= 1 || y.size() <= 1) {
    x = core::utf8_to_code_points(a);
    y = core::utf8_to_code_points(b);
  }
  const auto px = pairs_of(x);
  const auto py = pairs_of(y);
  auto common = [](const auto& small, const auto& large) {
    std::size_t n = 0;
    for (const auto& pair : small) n += large.count(pair);
    return n;
  };
  double dice = 0;
  // For "abcd" and "abc" the pairs are {ab, bc, cd} and {ab, bc}: two are common, so Dice is
  // 2*2/(3+2) = 0.8 and containment is 2/2 = 1. Case is not folded, so "AB" and "ab" share
  // nothing.
  if (x.size() >= 2 && y.size() >= 2) dice = 2.0 * common(px, py) / static_cast<double>(px.size() + py.size());
  const bool x_short = x.size() <= y.size();
  const auto& s = x_short ? px : py;
  const auto& l = x_short ? py : px;
  double contain = 0;
  // A text of two or more characters has at least one pair, which keeps the divisor above zero.
  if ((x_short ? x.size() : y.size()) >= 2) contain = static_cast<double>(common(s, l)) / static_cast<double>(s.size());
  return {dice, contain};
}

std::optional<ArbitratedLine> arbitrate_transcript(AudioManager& st, const ExtractedTranscript& x, std::int64_t now_ms) {
  const bool combined = st.combine_input_output_stream;
  const std::string key = combined ? "combined" : x.device;
  const std::int64_t position = now_ms - st.started_at_ms;
  std::string text = x.text;

  // The partial is still remembered, because the drain falls back to the latest partials when it
  // has no other lines. No utterance is opened and no sequence number is used.
  if (!x.is_final && !st.emit_partials) {
    st.latest_partials[key] = SidecarLine{position, text};
    diagnostics::trace_line(fmt::format("[Screenpipe] Skipping partial (emit_partials=false): '{}'", text));
    return std::nullopt;
  }
  if (combined) {
    if (auto p = st.latest_partials.find(key); p != st.latest_partials.end() && similar(text, p->second.text)) {
      const std::size_t in = char_count(text);
      const std::size_t prev = char_count(p->second.text);
      // Shorter means by more than two characters: against a 13-character partial, 10 counts as
      // shorter and 11 does not. A shorter final keeps its finality but takes the longer text; a
      // shorter partial is dropped.
      if (in + kPartialMargin < prev && x.is_final) {
        diagnostics::trace_line(fmt::format("[Screenpipe] Combined-mode final promoted to longer partial text ({} -> {} chars)", in, prev));
        text = p->second.text;
      } else if (in + kPartialMargin < prev) {
        diagnostics::trace_line(fmt::format("[Screenpipe] Combined-mode arbitration dropped shorter partial ({} -> {} chars)", prev, in));
        return std::nullopt;
      } else if (!x.is_final && text == p->second.text) {
        return std::nullopt;
      }
    }
    // With no utterance open, this event would start a new one, so it is checked for being a
    // repeat of the newest recent line. After a 40-character line, a similar text of up to 58
    // characters within 20 seconds is dropped; a longer one is let through as new speech. This
    // must run before the pruning below, which keeps just 10 seconds.
    if (!st.recent_lines.empty() && !st.open_utterances.contains(key)) {
      const RecentLine& r = st.recent_lines.back();
      if (x.event_ms >= r.event_ms && x.event_ms - r.event_ms <= kRolloverWindowMs) {
        const std::size_t in = char_count(text);
        const std::size_t prev = char_count(r.text);
        auto [dice, contain] = text_similarity(text, r.text);
        if (in <= prev + kRolloverExtraChars && (dice >= kSimilar || contain >= kRolloverContainment)) {
          diagnostics::trace_line(fmt::format(
              "[Screenpipe] Combined rollover dedup dropped {} (sim={:.2f}, contain={:.2f}, incoming={}, prev={})",
              x.is_final ? "final" : "initial partial", dice, contain, in, prev));
          return std::nullopt;
        }
      }
    }
  }
  const std::int64_t window_start = x.event_ms - kDedupWindowMs;
  auto matches = [&] {
    for (const RecentLine& r : st.recent_lines) {
      if (r.event_ms >= window_start && similar(r.text, text)) return true;
    }
    return false;
  };
  if (combined && x.is_final && matches()) {
    diagnostics::trace_line(fmt::format("[Screenpipe] Combined-mode dedup dropped final: '{}'", preview(text)));
    return std::nullopt;
  }
  // In this mode recent lines are added from the output device alone, so microphone text that
  // repeats the computer's sound is dropped, while output is never dropped for resembling input.
  if (!combined && x.device == "input" && matches()) {
    diagnostics::trace_line(fmt::format("[Screenpipe] Cross-device dedup dropped input: '{}'", preview(text)));
    return std::nullopt;
  }
  if (!combined && x.device == "output") st.push_recent_line({x.event_ms, text});
  while (!st.recent_lines.empty() && st.recent_lines.front().event_ms < window_start) st.recent_lines.pop_front();

  if (!x.is_final) {
    st.latest_partials[key] = SidecarLine{position, text};
    // try_emplace keeps the number of an utterance already open: if the first partial takes 4,
    // later partials and the final also carry 4, and the next utterance gets 5.
    auto [it, opened] = st.open_utterances.try_emplace(key, st.next_seq);
    if (opened) ++st.next_seq;
    return ArbitratedLine{st.session_id, text, it->second, false};
  }
  // Catches the same final delivered twice, with equal event time and text.
  if (!st.add_recent_key(fmt::format("{}:true:{}", x.event_ms, text))) {
    diagnostics::trace_line(fmt::format("[Screenpipe] Dedup dropped: '{}'", text));
    return std::nullopt;
  }
  // Added only after the duplicate check above, or the final would match itself and be dropped.
  if (combined) st.push_recent_line({x.event_ms, text});
  st.latest_partials.erase(key);
  std::int64_t seq = 0;
  if (auto open = st.open_utterances.find(key); open != st.open_utterances.end()) {
    seq = open->second;
    st.open_utterances.erase(open);
  } else {
    seq = st.next_seq++;
  }
  return ArbitratedLine{st.session_id, text, seq, true};
}

}  // namespace quorvil::recorder_sidecar
