/*
 * Plain helpers without state for the import: they work out names and media types, check file
 * names, read the duration from ffmpeg's text, and tidy key terms and transcript lines. The number
 * parsers are strict and answer with an empty optional for text they cannot read in full, which
 * `parse_clock_duration` and `parse_media_duration_ms` pass on to their callers.
 */
#include "recording_import/import_support.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/text.h"

namespace quorvil::recording_import {
namespace {

constexpr std::string_view kDurationMarker = "  Duration: ";

// The whole text has to be digits after at most one plus sign: "+7" gives 7, while "7a", "++7",
// "+" and a number beyond 64 bits give nothing.
std::optional<std::uint64_t> whole_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// `from_chars` also accepts "inf" and "nan", so the caller has to test for a finite value.
std::optional<double> decimal_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// a * b + c without passing the 64-bit range.
std::optional<std::uint64_t> checked_add_product(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  std::uint64_t product = 0;
  std::uint64_t sum = 0;
  if (__builtin_mul_overflow(a, b, &product) || __builtin_add_overflow(product, c, &sum)) return std::nullopt;
  return sum;
}

}  // namespace

std::optional<std::string_view> audio_media_type(std::string_view extension) {
  const std::string lower = core::to_lower_ascii(extension);
  if (lower == "mp3") return "audio/mpeg";
  if (lower == "mp4" || lower == "m4a") return "audio/mp4";
  if (lower == "wav") return "audio/wav";
  if (lower == "ogg" || lower == "oga") return "audio/ogg";
  if (lower == "webm") return "audio/webm";
  if (lower == "flac") return "audio/flac";
  return std::nullopt;
}

// "Talk.MP3" gives the extension "mp3", the display name "Talk.MP3" and the base name "Talk". A
// name like ".mp3" has no extension for the standard library and is its own stem.
ImportNames import_names(const std::filesystem::path& file) {
  ImportNames names;
  std::string extension = file.extension().string();
  if (extension.starts_with('.')) extension.erase(0, 1);
  names.extension = core::to_lower_ascii(extension);
  names.display_name = file.filename().string();
  if (names.display_name.empty()) names.display_name = std::string(kImportFallbackDisplayName);
  names.base_name = file.stem().string();
  if (names.base_name.empty()) names.base_name = std::string(kImportFallbackBaseName);
  return names;
}

// A slash or ".." could lead out of the target folder, and a zero byte would cut the path short in
// a system call.
bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::optional<ClockDuration> parse_clock_duration(std::string_view text) {
  const auto first = text.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = text.find(':', first + 1);
  // Exactly two colons are needed: "01:02:03.5" gives 1, 2 and 3.5, while "02:03" and "1:2:3:4"
  // give nothing.
  if (second == std::string_view::npos || text.find(':', second + 1) != std::string_view::npos) return std::nullopt;
  auto hours = whole_number(text.substr(0, first));
  auto minutes = whole_number(text.substr(first + 1, second - first - 1));
  auto seconds = decimal_number(text.substr(second + 1));
  if (!hours || !minutes || !seconds) return std::nullopt;
  // Hours have no upper limit here; the caller guards its multiplication against overflow instead.
  if (*minutes >= 60 || !std::isfinite(*seconds) || *seconds < 0 || *seconds >= 60) return std::nullopt;
  return ClockDuration{*hours, *minutes, *seconds};
}

// The first line with the marker decides. "  Duration: 00:01:02.50, start: 0.0" gives 1 minute and
// 2500 ms, so 1 * 60000 + 2500 = 62500. If that line cannot be read, as with "N/A", the answer is
// empty and later lines are not tried.
std::optional<std::uint64_t> parse_media_duration_ms(std::string_view probe_text) {
  for (std::string_view rest = probe_text; !rest.empty();) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() < 12 || !line.starts_with(kDurationMarker)) continue;
    line.remove_prefix(kDurationMarker.size());
    const auto comma = line.find(", ");
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string_view after = line.substr(comma + 2);
    if (!after.starts_with("start: ") && !after.starts_with("bitrate: ")) return std::nullopt;
    auto clock = parse_clock_duration(line.substr(0, comma));
    if (!clock) return std::nullopt;
    // Rounding may reach a full minute: 59.9996 seconds become 60000 ms, which the sum below
    // simply adds.
    const double fraction = std::round(clock->seconds * 1000.0);
    auto minutes = checked_add_product(clock->hours, 60, clock->minutes);
    if (!minutes) return std::nullopt;
    auto total = checked_add_product(*minutes, 60000, static_cast<std::uint64_t>(fraction));
    // A total of zero counts as unknown, so a caller never gets 0 as a duration.
    if (!total || *total == 0) return std::nullopt;
    return total;
  }
  return std::nullopt;
}

std::vector<std::string> file_name_keyterms(const std::vector<std::string>& paths) {
  std::vector<std::string> terms;
  // Clears the term even when it is empty or a repeat, so the next one starts fresh. The
  // comparison is exact: "Plan" and "plan" are both kept.
  auto keep = [&terms](std::string& term) {
    if (!term.empty() && std::find(terms.begin(), terms.end(), term) == terms.end()) terms.push_back(term);
    term.clear();
  };
  for (const auto& path : paths) {
    const std::string stem = std::filesystem::path(path).stem().string();
    std::string term;
    for (const char c : stem) {
      const auto byte = static_cast<unsigned char>(c);
      // "Q3-plan_v2.pdf" gives "Q3", "plan" and "v2". Bytes from 0x80 up count as letters, so
      // UTF-8 characters of several bytes are not torn apart.
      if (byte >= 0x80 || std::isalnum(byte)) {
        term.push_back(c);
      } else {
        keep(term);
      }
    }
    // The last term has no separator after it and would be lost without this call.
    keep(term);
  }
  return terms;
}

std::vector<storage::TranscriptLine> drop_blank_transcript_lines(std::vector<storage::TranscriptLine> lines) {
  std::vector<storage::TranscriptLine> kept;
  kept.reserve(lines.size());
  for (auto& line : lines) {
    // Trimming serves the test alone: a kept line keeps its text as it was, spaces included, and
    // the order stays the same.
    if (!core::trim(line.text).empty()) kept.push_back(std::move(line));
  }
  return kept;
}

}  // namespace quorvil::recording_import
