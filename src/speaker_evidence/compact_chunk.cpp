/*
 * Turns spans into a journal row and a row's text back into spans. Encoding writes the JSON by
 * hand through the put_ functions, zips it and wraps it in base64. Decoding undoes those steps in
 * chunk_payload, has read_compact_payload split the JSON into raw rows and lets the convert_
 * functions check the values. The tuples carry no field names, so the order written here must
 * match the order read in compact_payload.cpp. The first failure refuses the whole chunk, and no
 * state is kept between calls.
 */
#include "speaker_evidence/compact_chunk.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>

#include "core/base64.h"
#include "core/json_string_bytes.h"
#include "core/zip_archive.h"
#include "core/zip_writer.h"
#include "observation/observation_records.h"
#include "speaker_evidence/compact_payload.h"

namespace quorvil::speaker_evidence {
namespace {

using capture::InputFacts;
using capture::SideInterval;

// ---- writing ---------------------------------------------------------------------------

void put_u64(std::string& out, std::uint64_t value) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so to_chars cannot run out of
  // room. It writes no terminator, hence the append up to its end pointer.
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void put_interval(std::string& out, const SideInterval& side) {
  // A side in any other state is written as null, so the row does not tell those states apart. An
  // available one with epoch 3, quality 1 and times 1000 to 2000 becomes [3,1,1000,2000].
  if (side.state != SideInterval::State::Available) {
    out += "null";
    return;
  }
  const auto& interval = side.interval;
  out += '[';
  put_u64(out, interval.epoch);
  out += ',';
  put_u64(out, static_cast<std::uint64_t>(interval.quality));
  out += ',';
  put_u64(out, interval.start_us);
  out += ',';
  put_u64(out, interval.end_us);
  out += ']';
}

void put_input(std::string& out, const InputFacts& input) {
  switch (input.kind) {
    case InputFacts::Kind::Disabled: out += "[0,0,null]"; return;
    case InputFacts::Kind::Missing: out += "[1,0,null]"; return;
    case InputFacts::Kind::Unavailable:
      out += "[3,";
      put_u64(out, input.samples);
      out += ",null]";
      return;
    case InputFacts::Kind::Measured: {
      // The mean square goes out as the integer bits of the double, which keeps it exact and
      // spares the payload decimal numbers: 4 samples with a square sum of 1.0 give 0.25, written
      // as [2,4,4598175219545276416].
      const double power = input.samples == 0 ? 0.0 : input.sum_squares / static_cast<double>(input.samples);
      out += "[2,";
      put_u64(out, input.samples);
      out += ',';
      put_u64(out, std::bit_cast<std::uint64_t>(power));
      out += ']';
      return;
    }
  }
}

void put_facts(std::string& out, const capture::SourceFacts& facts) {
  out += '[';
  put_u64(out, facts.window_frames);
  out += facts.aec_active ? ",true," : ",false,";
  // The third place is the state that convert_facts reads; this writer sends 0 or 1, while the
  // decoder also takes 2.
  out += facts.measurement_limit ? "1,[" : "0,[";
  bool first = true;
  for (const auto& window : facts.windows) {
    if (!first) out += ',';
    first = false;
    out += '[';
    put_u64(out, window.first_frame);
    out += ',';
    put_u64(out, window.frames);
    out += ',';
    put_input(out, window.microphone);
    out += ',';
    put_input(out, window.loopback);
    out += ']';
  }
  out += "]]";
}

void put_span(std::string& out, const PendingSpan& span) {
  out += '[';
  put_u64(out, span.first_frame);
  out += ',';
  put_u64(out, span.frames);
  out += ',';
  put_interval(out, span.microphone);
  out += ',';
  put_interval(out, span.loopback);
  out += ",[";
  for (std::size_t i = 0; i < span.labels.size(); ++i) {
    if (i) out += ',';
    core::append_json_string(out, span.labels[i]);
  }
  out += "],";
  // Facts are written as a tuple for every span; the null that the readers accept in this place
  // does not come from here.
  put_facts(out, span.facts);
  out += ']';
}

// ---- reading ---------------------------------------------------------------------------

std::optional<FactsInput> convert_input(const RawInput& raw) {
  FactsInput out;
  switch (raw.code) {
    case 0:
    case 1:
      // A disabled or missing input has one spelling, 0 samples and null; [1,5,null] is refused.
      if (raw.samples != 0 || raw.power_bits) return std::nullopt;
      out.kind = raw.code == 0 ? FactsInput::Kind::Disabled : FactsInput::Kind::Missing;
      return out;
    case 2: {
      if (raw.samples == 0 || !raw.power_bits) return std::nullopt;
      const double power = std::bit_cast<double>(*raw.power_bits);
      // Finiteness needs its own test because a NaN would pass both range comparisons. The bits
      // 4607182418800017408 are exactly 1.0 and still accepted.
      if (!std::isfinite(power) || power < 0.0 || power > 1.0) return std::nullopt;
      out.kind = FactsInput::Kind::Power;
      out.samples = raw.samples;
      out.power = power;
      return out;
    }
    case 3:
      if (raw.power_bits) return std::nullopt;
      out.kind = FactsInput::Kind::Unavailable;
      out.samples = raw.samples;
      return out;
    default: return std::nullopt;
  }
}

core::Result<JournalSourceFacts> convert_facts(const RawFacts& raw, std::uint64_t frames, std::uint32_t rate) {
  // Testing the counts first bounds the loop below to 256 windows and leaves only 0, 1 and 2 for
  // the reason texts.
  if (raw.state > 2 || raw.windows.size() > 256) return core::fail("invalid compact power facts");
  JournalSourceFacts facts;
  facts.version = 2;
  facts.window_frames = raw.window_frames;
  facts.aec_active = raw.aec_active;
  facts.unavailable = raw.state != 0;
  if (raw.state == 1) facts.unavailable_reason = "measurement_limit";
  if (raw.state == 2) facts.unavailable_reason = "journal_resource_limit";
  for (const auto& window : raw.windows) {
    auto mic = convert_input(window.microphone);
    auto loop = convert_input(window.loopback);
    if (!mic || !loop) return core::fail("invalid compact power facts");
    facts.windows.push_back({window.first_frame, window.frames, *mic, *loop, std::nullopt});
  }
  // Coverage is a property of the windows together, so it is checked once all are converted,
  // against the frame count of the span that owns them.
  if (!validate_source_facts(facts, frames, rate)) return core::fail("invalid compact power coverage");
  return facts;
}

// Two layers: the Result carries a refusal, the optional inside it a null side, which is a valid
// answer and skips the checks.
core::Result<std::optional<ClockInterval>> convert_interval(const std::optional<RawInterval>& raw) {
  if (!raw) return std::optional<ClockInterval>{};
  // Epoch 0 is refused, and so is an empty interval, such as start 2000 with end 2000.
  if (raw->epoch == 0 || raw->start >= raw->end) return core::fail("invalid compact source interval");
  // The payload readers let a quality of up to 255 through; after this test the cast to 8 bits
  // loses nothing.
  if (raw->quality > 3) return core::fail("invalid compact clock quality");
  return std::optional<ClockInterval>(
      ClockInterval{raw->epoch, static_cast<std::uint8_t>(raw->quality), raw->start, raw->end});
}

// Takes the row by value so that its texts can be moved out. The span's own fields are checked
// first, then the facts, microphone and loopback, so a row with several faults reports the first
// of these.
core::Result<DecodedSpan> convert_span(RawSpan raw, std::uint32_t rate) {
  if (raw.frames == 0 || raw.uncertainty.size() > 16) return core::fail("invalid compact source span");
  for (const auto& token : raw.uncertainty) {
    if (!observation::is_valid_label_text(token, 64)) return core::fail("invalid compact source span");
  }
  DecodedSpan out;
  out.first_frame = raw.first_frame;
  out.frames = raw.frames;
  out.uncertainty = std::move(raw.uncertainty);
  if (raw.facts) out.facts = QV_TRY(convert_facts(*raw.facts, raw.frames, rate));
  out.microphone = QV_TRY(convert_interval(raw.microphone));
  out.loopback = QV_TRY(convert_interval(raw.loopback));
  return out;
}

// Padding leaves no bits over: the last character before "=" (or "==") carries none that
// the decoded bytes do not hold.
bool canonical_base64_tail(std::string_view text) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() < 4 || text.back() != '=') return true;
  const bool two = text[text.size() - 2] == '=';
  // With "==" the last character has 4 spare bits, with "=" it has 2. "QQ==" passes because Q is
  // 16 and 16 & 15 is 0; "QR==" is refused because R is 17, though both would decode to the same
  // byte.
  const auto value = kAlphabet.find(text[text.size() - (two ? 3 : 2)]);
  return value != std::string_view::npos && (value & (two ? 0x0f : 0x03)) == 0;
}

core::Result<std::string> chunk_payload(std::string_view chunk) {
  // Measured before decoding, so an oversized text costs no further work. 786432 characters decode
  // to at most 589824 bytes, 65536 more than the JSON limit.
  if (chunk.size() > kChunkTextLimit) return core::fail("compact source encoded limit");
  auto bytes = core::base64_decode(chunk);
  if (!bytes || !canonical_base64_tail(chunk)) return core::fail("compact source base64");
  // A view into `bytes`, which must stay alive until the entry has been read.
  const std::string_view archive(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto entries = core::read_zip_entries(archive);
  if (!entries) return core::fail("compact source archive");
  if (entries->size() != 1) return core::fail("compact source entry count");
  const auto& entry = entries->front();
  if (entry.encrypted || (entry.method != 0 && entry.method != 8)) return core::fail("compact source entry");
  if (entry.name != "source" || entry.size > kChunkJsonLimit) return core::fail("compact source decoded limit");
  auto content = core::read_zip_entry(archive, entry);
  if (!content) return core::fail("compact source read");
  // The size given by the entry is tested before reading it, the size really produced is tested
  // here.
  if (content->size() > kChunkJsonLimit) return core::fail("compact source decoded limit");
  return std::move(*content);
}

}  // namespace

core::Result<std::string> encode_compact_chunk(std::span<const PendingSpan> spans) {
  // An empty list passes and gives "[]", which decode_compact_chunk refuses, so a readable row
  // needs at least one span.
  if (spans.size() > kChunkSpanLimit) return core::fail("compact source chunk size");
  std::string json;
  json.reserve(spans.size() * 512);
  json += '[';
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (i) json += ',';
    put_span(json, spans[i]);
  }
  json += ']';
  // The decoder applies the same limit. A full chunk of 256 spans has 2048 bytes of JSON per span
  // on average.
  if (json.size() > kChunkJsonLimit) return core::fail("compact source chunk resource limit");
  const std::array<core::ZipSource, 1> entries = {core::ZipSource{"source", json}};
  auto archive = core::write_zip_archive(entries);
  if (!archive) return core::fail("compact source compression");
  // The row can be assembled as plain text because base64 has no character that JSON must escape.
  std::string line = "{\"sourceChunk\":\"";
  line += core::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(archive->data()), archive->size()));
  line += "\"}";
  return line;
}

core::Result<std::vector<DecodedSpan>> decode_compact_chunk(std::string_view chunk, std::uint32_t sample_rate) {
  auto payload = QV_TRY(chunk_payload(chunk));
  // Keeping one row over the limit is enough to notice an excess: 1000 rows come back as 257 and
  // fail the count below. Rows beyond that are still parsed, so a malformed one gives the payload
  // error instead.
  auto rows = read_compact_payload(payload, kChunkSpanLimit + 1);
  if (!rows) return core::fail("compact source payload");
  if (rows->empty() || rows->size() > kChunkSpanLimit) return core::fail("compact source row count");
  std::vector<DecodedSpan> spans;
  spans.reserve(rows->size());
  for (auto& row : *rows) spans.push_back(QV_TRY(convert_span(std::move(row), sample_rate)));
  return spans;
}

}  // namespace quorvil::speaker_evidence
