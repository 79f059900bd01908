/*
 * Pure text rules that turn ids, paths, speakers and meeting names into the names a package uses.
 * They touch no disk and hold no state, so the same input gives the same name each time. An
 * attached file's package name joins a hash of its whole path with its last path piece, which
 * keeps it both distinct and readable.
 */
#include "handoff/handoff_names.h"

#include <charconv>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "core/sha256.h"
#include "core/text.h"

namespace quorvil::handoff {

// An id that passes is a single path component, so joining it to a folder can neither climb out of
// that folder nor go deeper than one level.
core::Status validate_meeting_id(std::string_view id) {
  if (id.empty() || id == "." || id == ".." || id.find_first_of("/:\\") != std::string_view::npos) {
    return core::fail(std::string(kInvalidMeetingId));
  }
  return {};
}

std::string attached_file_id(std::string_view path) { return core::sha256_hex(path); }

std::string short_file_id(std::string_view file_id) { return std::string(file_id.substr(0, 16)); }

// Walks back over trailing separators of both kinds. For "a/b//" the cuts at 4 and 3 leave empty
// pieces, then the cut at 1 yields "b"; "/" has no piece at all and gives "file".
std::string handoff_file_name(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0) {
    const auto cut = path.find_last_of("/\\", end - 1);
    const std::size_t begin = cut == std::string_view::npos ? 0 : cut + 1;
    if (begin < end) return std::string(path.substr(begin, end - begin));
    if (cut == std::string_view::npos) break;
    end = cut;
  }
  return "file";
}

// The hash covers the whole path, so "/a/notes.txt" and "/b/notes.txt" get different names
// although their last pieces are equal.
std::string package_file_name(std::string_view path) {
  return fmt::format("files/{}-{}", short_file_id(attached_file_id(path)), handoff_file_name(path));
}

std::string speaker_display_label(const std::optional<std::string>& speaker) {
  const std::string_view name = speaker ? core::trim(*speaker) : std::string_view();
  if (name.empty()) return "Speaker";
  constexpr std::string_view kPrefix = "speaker_";
  if (name.starts_with(kPrefix)) {
    std::string_view digits = name.substr(kPrefix.size());
    // std::from_chars takes no plus sign, so one is removed by hand: "speaker_+2" gives "Speaker
    // 3".
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint32_t number = 0;
    const auto* last = digits.data() + digits.size();
    const auto parsed = std::from_chars(digits.data(), last, number);
    // The whole rest must be a number that fits 32 bits. "speaker_2b" and "speaker_4294967296"
    // fail this and are kept as ordinary names.
    if (!digits.empty() && digits.front() != '-' && parsed.ec == std::errc() && parsed.ptr == last) {
      // Widened before adding, so 4294967295 becomes 4294967296 and does not wrap to 0.
      return fmt::format("Speaker {}", std::uint64_t{number} + 1);
    }
  }
  return std::string(name);
}

namespace {

// One character of valid UTF-8 starting at `at`: its length in bytes and whether it is a
// control character (below 32, or 127 to 159) or one that folders may not hold elsewhere.
std::pair<std::size_t, bool> title_character(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    return {1, lead < 32 || lead == 127 || std::string_view("\"*/:<>?\\|").find(text[at]) != std::string_view::npos};
  }
  // The lead byte gives the length, and text[at + 1] is read without a bounds check. Both rely on
  // valid UTF-8, which handoff_folder_title ensures by sanitizing first.
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // U+0080 to U+009F are encoded as C2 80 to C2 9F: C2 85 is replaced, while C2 A0, the no-break
  // space, is not.
  const bool c1_control = lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
  return {length, c1_control};
}

std::string_view trim_dots(std::string_view text) {
  while (!text.empty() && text.front() == '.') text.remove_prefix(1);
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return text;
}

}  // namespace

std::string handoff_folder_title(std::string_view name) {
  const std::string text = core::sanitize_utf8(name);
  std::string cut;
  // `count` moves by characters and `at` by bytes, so the cut at 60 never splits a multi-byte
  // character. A replaced character counts as one.
  for (std::size_t at = 0, count = 0; at < text.size() && count < 60; ++count) {
    const auto [length, replaced] = title_character(text, at);
    cut += replaced ? std::string_view("_") : std::string_view(text).substr(at, length);
    at += length;
  }
  const std::string title(core::trim(trim_dots(core::trim(cut))));
  return title.empty() ? "Meeting" : title;
}

}  // namespace quorvil::handoff
