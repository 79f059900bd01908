/*
 * Word items feed two independent readings: a strict one that yields word intervals for speaker
 * work, and a lenient one that yields transcript lines. Chunk answers are first merged by
 * append_shifted_items, so that both readings see times on one archive clock.
 * batch_attempt_final_state picks the attempt's state and runs the strict reading only for a
 * successful attempt with a known archive. A malformed word can therefore cost the attempt its
 * word timing while batch_transcript_lines still produces text. The functions share no state and
 * work only on what they are given.
 */
#include "batch_transcription/batch_words.h"

#include <cmath>

#include <fmt/format.h>

#include "core/text.h"

namespace quorvil::batch_transcription {
namespace {

using storage::WordTiming;

constexpr double kMicrosPerSecond = 1'000'000.0;
// 2^64 as a double: a product at or above it does not fit 64 bits.
constexpr double kTwoTo64 = 18446744073709551616.0;

bool is_word_item(const core::Json& item) {
  if (!item.is_object()) return false;
  auto type = item.find("type");
  return type != item.end() && type->is_string() && type->get_ref<const std::string&>() == "word";
}

WordTiming unavailable(std::string_view reason) {
  WordTiming timing;
  timing.reason = std::string(reason);
  return timing;
}

// Compares whole UTF-8 byte sequences at the end of the trimmed text, so the full-width marks and
// the ellipsis work like ".". A mark followed by a closing quote does not count.
bool ends_sentence(std::string_view text) {
  text = core::trim(text);
  for (std::string_view mark : {".", "?", "!", "\u3002", "\uff1f", "\uff01", "\u2026"}) {
    if (text.ends_with(mark)) return true;
  }
  return false;
}

// Missing, non-numeric, negative and non-finite times become 0, which keeps the later casts to
// unsigned integers from seeing a negative or NaN value.
double seconds_of(const core::Json& item, const char* key) {
  auto found = item.find(key);
  if (found == item.end() || !found->is_number()) return 0.0;
  const double value = found->get<double>();
  return std::isfinite(value) && value > 0.0 ? value : 0.0;
}

// An empty label counts as no speaker, the same as an absent one.
std::optional<std::string> speaker_of(const core::Json& item) {
  auto found = item.find("speaker_id");
  if (found == item.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) return std::nullopt;
  return found->get<std::string>();
}

std::string text_of(const core::Json& item) {
  auto found = item.find("text");
  return found != item.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

void append_shifted_items(core::Json& all, const core::Json& chunk_items, double offset_seconds) {
  // The target becomes an array even when the chunk brings no items, so a first call may pass a
  // null value.
  if (!all.is_array()) all = core::Json::array();
  if (!chunk_items.is_array()) return;
  // Each item is copied before its times move, leaving the chunk's own answer unshifted. With an
  // offset of 60, a start of 1.5 becomes 61.5.
  for (core::Json item : chunk_items) {
    if (item.is_object()) {
      for (const char* key : {"start", "end"}) {
        auto found = item.find(key);
        if (found != item.end() && found->is_number()) *found = found->get<double>() + offset_seconds;
      }
    }
    all.push_back(std::move(item));
  }
}

WordTiming build_batch_word_timing(const core::Json& items, std::string_view attempt_id,
                                   const storage::ArchiveIdentity& archive) {
  if (!items.is_array()) return unavailable(storage::kMissingWordTiming);
  // 160000 frames at 16000 Hz give 10.0 seconds. A zero sample rate gives 0 instead of dividing by
  // zero.
  const double duration = archive.sample_rate == 0 ? 0.0 : static_cast<double>(archive.frames) / archive.sample_rate;
  WordTiming timing;
  timing.available = true;
  for (std::size_t ordinal = 0; ordinal < items.size(); ++ordinal) {
    const auto& item = items[ordinal];
    if (!is_word_item(item)) continue;
    auto start = item.find("start");
    auto end = item.find("end");
    auto text = item.find("text");
    // The failure returns a fresh timing, so words already gathered before the bad one are dropped
    // with it.
    if (start == item.end() || end == item.end() || !start->is_number() || !end->is_number()) {
      return unavailable(storage::kInvalidWordTiming);
    }
    if (text == item.end() || !text->is_string()) return unavailable(storage::kInvalidWordTiming);
    const double start_s = start->get<double>();
    const double end_s = end->get<double>();
    if (!std::isfinite(start_s) || start_s < 0.0 || !std::isfinite(end_s) || end_s < start_s ||
        core::trim(text->get_ref<const std::string&>()).empty()) {
      return unavailable(storage::kInvalidWordTiming);
    }
    // A word may end exactly at the archive's end, but there is no tolerance beyond it. The second
    // test must precede the casts below, since converting a double that does not fit 64 bits is
    // undefined; start needs no test of its own because it is not above end.
    if (end_s > duration || std::ceil(end_s * kMicrosPerSecond) >= kTwoTo64) {
      return unavailable(storage::kWordOutsideArchive);
    }
    auto speaker = speaker_of(item);
    if (!speaker) return unavailable(storage::kMissingProviderGroup);
    storage::WordInterval word;
    // The ordinal is the position among all items, skipped ones included: word, spacing, word
    // gives ordinals 0 and 2.
    word.ordinal = ordinal;
    word.identity = storage::SpeakerIdentity{std::string(attempt_id), std::move(*speaker)};
    word.text = text->get<std::string>();
    // Start rounds down and end rounds up, so the interval never loses part of the word: 1.2345678
    // s becomes 1234567 as a start and 1234568 as an end.
    word.start = static_cast<std::uint64_t>(std::floor(start_s * kMicrosPerSecond));
    word.end = static_cast<std::uint64_t>(std::ceil(end_s * kMicrosPerSecond));
    timing.words.push_back(std::move(word));
  }
  if (timing.words.empty()) return unavailable(storage::kMissingWordTiming);
  return timing;
}

storage::AttemptState batch_attempt_final_state(const std::optional<storage::ArchiveIdentity>& archive,
                                                 std::uint64_t failed_chunks, const core::Json& items,
                                                 std::string_view attempt_id) {
  storage::AttemptState state;
  // An empty archive is tested first and wins even over failed chunks. An unknown archive is
  // different: it can still succeed, but without word timing.
  if (archive && archive->frames == 0) {
    state.kind = storage::AttemptState::Kind::NoAudio;
  } else if (failed_chunks > 0) {
    state.kind = storage::AttemptState::Kind::Failed;
    state.failed_chunks = failed_chunks;
  } else {
    state.kind = storage::AttemptState::Kind::Succeeded;
    state.word_timing = archive ? build_batch_word_timing(items, attempt_id, *archive)
                                : unavailable(storage::kMissingArchiveIdentity);
  }
  return state;
}

std::vector<storage::TranscriptLine> batch_transcript_lines(const core::Json& items, const BatchLineSource& source) {
  std::vector<storage::TranscriptLine> lines;
  if (!items.is_array()) return lines;
  struct Run {
    std::string text;
    std::optional<std::string> speaker;
    double start = 0, end = 0;
    bool open = false;
  } run;
  // Turns the open run into a line and resets it. Calling it with no open run does nothing, which
  // lets the final call after the loop be unconditional.
  auto close = [&] {
    if (!run.open) return;
    const auto text = core::trim(run.text);
    if (!text.empty()) {
      storage::TranscriptLine line;
      // The number counts lines already kept, so a run of blank text uses none up: attempt "a1"
      // gives "a1-0", then "a1-1".
      line.id = fmt::format("{}-{}", source.attempt_id, lines.size());
      line.timestamp = static_cast<std::uint64_t>(std::floor(run.start * 1000.0));
      line.end_timestamp = static_cast<std::uint64_t>(std::ceil(run.end * 1000.0));
      line.text = std::string(text);
      line.is_final = true;
      if (run.speaker) {
        line.speaker = *run.speaker;
        line.speaker_identity = storage::SpeakerIdentity{source.attempt_id, *run.speaker};
      }
      if (source.capture_run_id) {
        line.source_capture_run_id = *source.capture_run_id;
        line.source_audio_frames = storage::AudioFrameRange{
            static_cast<std::uint64_t>(std::floor(run.start * source.sample_rate)),
            static_cast<std::uint64_t>(std::ceil(run.end * source.sample_rate))};
      }
      lines.push_back(std::move(line));
    }
    run = Run{};
  };
  for (const auto& item : items) {
    if (!item.is_object()) continue;
    if (!is_word_item(item)) {
      // Spacing between the words of a run belongs to its text; other items are not speech.
      auto type = item.find("type");
      // Spacing that arrives after a run closed is dropped, so it cannot open the next line.
      if (run.open && type != item.end() && *type == "spacing") run.text += text_of(item);
      continue;
    }
    auto speaker = speaker_of(item);
    // Two words without a speaker belong together, but a labelled word next to an unlabelled one
    // splits the run. Closing must come before the block below, which opens the new run with this
    // word's speaker and start.
    if (run.open && speaker != run.speaker) close();
    if (!run.open) {
      run.open = true;
      run.speaker = speaker;
      run.start = seconds_of(item, "start");
    }
    const std::string text = text_of(item);
    run.text += text;
    // Taking the maximum keeps a word with a missing end, read as 0, from pulling the line's end
    // backwards.
    run.end = std::max(run.end, seconds_of(item, "end"));
    // The check looks at this word alone and closes after adding it, so "Hi", " ", "there.", "Ok"
    // from one speaker give the lines "Hi there." and "Ok".
    if (ends_sentence(text)) close();
  }
  // Keeps the last words when they end without a sentence mark.
  close();
  return lines;
}

// Items that are not an array are written as an empty list, so "words" is an array in either case.
std::string batch_words_file(std::string_view attempt_id, const core::Json& items) {
  return core::to_pretty_json(core::Json{{"attemptId", attempt_id}, {"words", items.is_array() ? items : core::Json::array()}});
}

}  // namespace quorvil::batch_transcription
