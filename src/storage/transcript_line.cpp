/*
 * Turns transcript lines into JSON and back. Writing has two routes that must agree: one builds a
 * JSON tree, the other, LinesText, appends the text directly, and both pass the confidence through
 * stored_confidence. Reading a whole text tries the one-pass scanner first and falls back to the
 * JSON tree, which then decides the result and the error. The first error met ends the whole list,
 * so a caller gets all the lines or none.
 */
#include "storage/transcript_line.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/json_numbers.h"
#include "core/json_strict.h"
#include "core/json_string_bytes.h"
#include "core/json_write.h"
#include "core/text.h"
#include "storage/transcript_scanner.h"

namespace quorvil::storage {
namespace {

using core::Json;

// The library keeps signed and unsigned integers apart, so both forms are accepted: a signed 7
// gives 7, while -1 fails. A number held as a double, such as 5.0, fails as well.
core::Result<std::uint64_t> read_unsigned(const Json& value, const char* key) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return core::fail(std::string("invalid type for `") + key + "`: expected an unsigned integer");
}

core::Result<std::string> read_string(const Json& value, const char* key) {
  if (!value.is_string()) return core::fail(std::string("invalid type for `") + key + "`: expected a string");
  return value.get<std::string>();
}

core::Result<bool> read_bool(const Json& value, const char* key) {
  if (!value.is_boolean()) return core::fail(std::string("invalid type for `") + key + "`: expected a boolean");
  return value.get<bool>();
}

// The shortest decimal that reads back as the same 32-bit value, carried as a double so the
// writer prints exactly that decimal; not finite stays not finite (written as null).
double stored_confidence(float value) {
  if (!std::isfinite(value)) return value;
  char buffer[32];
  // Widened directly, 0.9f would print as 0.8999999761581421; to_chars gives "0.9" instead, and
  // reading that back gives the double that prints as 0.9. The shortest form of a float is far
  // below 32 characters, which leaves room for the terminator strtod needs.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return static_cast<double>(value);
  *end = '\0';
  return std::strtod(buffer, nullptr);
}

// Both fields are required and must be strings; other keys are ignored, unlike in
// audio_frame_range_from_json. A null here is a type error, since null means absent only for the
// optional members of the line itself.
core::Result<SpeakerIdentity> speaker_identity_from_json(const Json& value) {
  if (!value.is_object()) return core::fail("invalid type for `speakerIdentity`: expected an object");
  SpeakerIdentity identity;
  auto attempt = value.find("attemptId");
  if (attempt == value.end()) return core::fail("missing field `attemptId`");
  identity.attempt_id = QV_TRY(read_string(*attempt, "attemptId"));
  auto speaker = value.find("providerSpeakerId");
  if (speaker == value.end()) return core::fail("missing field `providerSpeakerId`");
  identity.provider_speaker_id = QV_TRY(read_string(*speaker, "providerSpeakerId"));
  return identity;
}

// The text of a list of lines written straight from the records, byte for byte the library's
// text of `transcript_lines_to_json` (indented by two spaces or compact) without building that
// document: a long meeting's tens of thousands of small objects cost most of a commit.
class LinesText {
 public:
  // One object writes one list: take moves the text out of m_out, and a failed write leaves
  // partial text in it, so the serializers make a new LinesText for each call.
  explicit LinesText(bool pretty) : m_pretty(pretty) {}

  // `next` gives the lines in turn, then null.
  template <class Next>
  core::Result<std::string> take(std::size_t expected, Next&& next) {
    m_out.reserve(expected * (m_pretty ? 320 : 224));
    std::size_t count = 0;
    // Each line is fully written before `next` runs again, because its pointer need only stay
    // valid until then.
    while (const TranscriptLine* line = next()) {
      m_out.push_back(count++ == 0 ? '[' : ',');
      break_line(1);
      if (!write_line(*line)) return core::fail(std::move(m_error));
    }
    if (count == 0) return std::string("[]");
    break_line(0);
    m_out.push_back(']');
    return std::move(m_out);
  }

  core::Result<std::string> take(const std::vector<TranscriptLine>& lines) {
    std::size_t i = 0;
    return take(lines.size(), [&]() { return i < lines.size() ? &lines[i++] : nullptr; });
  }

 private:
  // The members of one object, each after a comma but the first.
  struct Members {
    // The indentation level of the members; the closing brace sits one level less. A line's
    // members use 2 (four spaces), as the array is level 0 and the line object level 1; nested
    // objects use 3 (six spaces).
    std::size_t depth;
    bool first = true;
  };

  // The sequence of calls here fixes the sequence of keys in the text, so it has to stay in step
  // with the order transcript_line_to_json gives. False means that m_error holds the reason, and
  // take then returns that error instead of the text.
  bool write_line(const TranscriptLine& line) {
    Members members{2};
    m_out.push_back('{');
    if (line.source_capture_run_id && !string_member(members, "sourceCaptureRunId", *line.source_capture_run_id)) {
      return false;
    }
    if (line.source_audio_frames) {
      key(members, "sourceAudioFrames");
      Members frames{3};
      m_out.push_back('{');
      number_member(frames, "first", line.source_audio_frames->first);
      number_member(frames, "end", line.source_audio_frames->end);
      close(frames);
    }
    if (line.speaker_identity) {
      key(members, "speakerIdentity");
      Members identity{3};
      m_out.push_back('{');
      if (!string_member(identity, "attemptId", line.speaker_identity->attempt_id) ||
          !string_member(identity, "providerSpeakerId", line.speaker_identity->provider_speaker_id)) {
        return false;
      }
      close(identity);
    }
    if (!string_member(members, "id", line.id)) return false;
    number_member(members, "timestamp", line.timestamp);
    if (line.end_timestamp) number_member(members, "endTimestamp", *line.end_timestamp);
    if (line.speaker && !string_member(members, "speaker", *line.speaker)) return false;
    if (!string_member(members, "text", line.text)) return false;
    // A NaN or infinite confidence still writes the key, with null as its value; on reading, that
    // null counts as absent, so the confidence comes back unset.
    if (line.confidence) {
      key(members, "confidence");
      core::append_json_number(m_out, stored_confidence(*line.confidence));
    }
    if (line.is_final) {
      key(members, "isFinal");
      m_out += *line.is_final ? "true" : "false";
    }
    close(members);
    return true;
  }

  void key(Members& members, std::string_view name) {
    if (!members.first) m_out.push_back(',');
    members.first = false;
    break_line(members.depth);
    m_out.push_back('"');
    m_out += name;
    m_out += m_pretty ? "\": " : "\":";
  }

  void number_member(Members& members, std::string_view name, std::uint64_t value) {
    key(members, name);
    core::append_json_number(m_out, value);
  }

  // Text that is not plain UTF-8 is left to the library: its text, or its error.
  bool string_member(Members& members, std::string_view name, const std::string& text) {
    key(members, name);
    if (core::is_valid_utf8(text)) {
      core::append_json_string(m_out, text);
      return true;
    }
    // With its default settings dump throws on invalid UTF-8; the exception becomes a false
    // return, with the library's message kept in m_error. Only this one string goes through the
    // library, the rest of the line is still written directly.
    try {
      m_out += Json(text).dump();
      return true;
    } catch (const Json::exception& e) {
      m_error = e.what();
      return false;
    }
  }

  void close(const Members& members) {
    break_line(members.depth - 1);
    m_out.push_back('}');
  }

  // Depth 2 gives a line break and four spaces. Doing nothing in the compact form lets both forms
  // share one writer.
  void break_line(std::size_t depth) {
    if (!m_pretty) return;
    m_out.push_back('\n');
    m_out.append(2 * depth, ' ');
  }

  bool m_pretty;
  std::string m_out;
  std::string m_error;
};

}  // namespace

Json audio_frame_range_to_json(const AudioFrameRange& range) { return core::to_json_value(range); }

core::Result<AudioFrameRange> audio_frame_range_from_json(const Json& value) {
  if (!value.is_object()) return core::fail("invalid type for `sourceAudioFrames`: expected an object");
  AudioFrameRange range;
  // Unknown keys are refused before the required ones are looked up, so {"first":1,"last":2}
  // reports the unknown `last`, not the missing `end`.
  for (const auto& [key, member] : value.items()) {
    if (key != "first" && key != "end") return core::fail("unknown field `" + key + "`, expected `first` or `end`");
  }
  auto first = value.find("first");
  if (first == value.end()) return core::fail("missing field `first`");
  range.first = QV_TRY(read_unsigned(*first, "first"));
  auto end = value.find("end");
  if (end == value.end()) return core::fail("missing field `end`");
  range.end = QV_TRY(read_unsigned(*end, "end"));
  return range;
}

Json transcript_line_to_json(const TranscriptLine& line) {
  Json object = core::to_json_value(line);
  // The record writer gives a float as the double it widens to; the stored value is its
  // shortest decimal, in the same place.
  if (line.confidence) {
    const double stored = stored_confidence(*line.confidence);
    object["confidence"] = std::isfinite(stored) ? Json(stored) : Json(nullptr);
  }
  return object;
}

core::Result<TranscriptLine> transcript_line_from_json(const Json& value) {
  if (!value.is_object()) return core::fail("invalid type: expected a transcript line object");
  TranscriptLine line;
  // These flags tell a missing field from one that holds a zero or empty value: a timestamp of 0
  // or an empty text is accepted.
  bool has_id = false, has_timestamp = false, has_text = false;
  for (const auto& [key, member] : value.items()) {
    // A null optional field is an absent one; id, timestamp and text must hold values.
    if (member.is_null() && key != "id" && key != "timestamp" && key != "text") continue;
    if (key == "sourceCaptureRunId") {
      line.source_capture_run_id = QV_TRY(read_string(member, "sourceCaptureRunId"));
    } else if (key == "sourceAudioFrames") {
      line.source_audio_frames = QV_TRY(audio_frame_range_from_json(member));
    } else if (key == "speakerIdentity") {
      line.speaker_identity = QV_TRY(speaker_identity_from_json(member));
    } else if (key == "id") {
      line.id = QV_TRY(read_string(member, "id"));
      has_id = true;
    } else if (key == "timestamp") {
      line.timestamp = QV_TRY(read_unsigned(member, "timestamp"));
      has_timestamp = true;
    } else if (key == "endTimestamp") {
      line.end_timestamp = QV_TRY(read_unsigned(member, "endTimestamp"));
    } else if (key == "speaker") {
      line.speaker = QV_TRY(read_string(member, "speaker"));
    } else if (key == "text") {
      line.text = QV_TRY(read_string(member, "text"));
      has_text = true;
    } else if (key == "confidence") {
      if (!member.is_number()) return core::fail("invalid type for `confidence`: expected a number or null");
      // A short decimal survives the narrowing: 0.9 becomes the nearest float here, and
      // stored_confidence writes that float as 0.9 again. Digits beyond a float's precision are
      // lost.
      line.confidence = static_cast<float>(member.get<double>());
    } else if (key == "isFinal") {
      line.is_final = QV_TRY(read_bool(member, "isFinal"));
    }
  }
  if (!has_id) return core::fail("missing field `id`");
  if (!has_timestamp) return core::fail("missing field `timestamp`");
  if (!has_text) return core::fail("missing field `text`");
  return line;
}

Json transcript_lines_to_json(const std::vector<TranscriptLine>& lines) {
  Json array = Json::array();
  for (const auto& line : lines) array.push_back(transcript_line_to_json(line));
  return array;
}

core::Result<std::string> serialize_transcript_line(const std::vector<TranscriptLine>& lines) {
  return LinesText(false).take(lines);
}

core::Result<std::string> serialize_transcript_lines_pretty(const std::vector<TranscriptLine>& lines) {
  return LinesText(true).take(lines);
}

core::Result<std::string> serialize_transcript_lines_pretty(std::size_t expected, const NextLine& next) {
  return LinesText(true).take(expected, next);
}

core::Result<std::vector<TranscriptLine>> transcript_lines_from_json(const Json& value) {
  if (!value.is_array()) return core::fail("invalid type: expected an array of transcript lines");
  std::vector<TranscriptLine> lines;
  lines.reserve(value.size());
  for (const auto& element : value) lines.push_back(QV_TRY(transcript_line_from_json(element)));
  return lines;
}

// No result from the scanner is not yet an error: the tree route then reads the text again from
// its start, and its answer, lines or error, is the one returned.
core::Result<std::vector<TranscriptLine>> parse_transcript_lines(std::string_view text) {
  if (core::is_valid_utf8(text)) {
    if (auto lines = scan_transcript_lines(text)) return std::move(*lines);
  }
  return parse_transcript_lines_via_json(text);
}

// A result of 0 stands for an empty list as well as for a text that fails; parse_transcript_lines
// tells the two apart.
std::size_t count_valid_transcript_lines(std::string_view text) {
  if (auto lines = scan_transcript_line_count(text)) return *lines;
  auto parsed = parse_transcript_lines_via_json(text);
  return parsed ? parsed->size() : 0;
}

// Repeated keys have to be caught while parsing: a finished tree holds one value per key, so
// transcript_lines_from_json could no longer see the repetition.
core::Result<std::vector<TranscriptLine>> parse_transcript_lines_via_json(std::string_view text) {
  Json value = QV_TRY(core::parse_json_unique_keys(text));
  return transcript_lines_from_json(value);
}

}  // namespace quorvil::storage
