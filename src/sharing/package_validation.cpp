#include "sharing/package_validation.h"

#include <charconv>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/text.h"

namespace quorvil::sharing {
namespace {

constexpr std::string_view kPassageMarker = "#passage:";
// Sizes are bytes of the stored strings, so a title in a script with three-byte characters reaches
// 240 after 80 of them.
constexpr std::size_t kMaxTitleBytes = 240;
constexpr std::size_t kMaxDateBytes = 40;
constexpr std::size_t kMaxLines = 30'000;
constexpr std::size_t kMaxTodos = 2'000;
constexpr std::size_t kMaxNotes = 500;
constexpr std::size_t kMaxCorrections = 5'000;
constexpr std::size_t kMaxCitations = 5'000;
constexpr std::size_t kMaxPassages = 5'000;
constexpr std::size_t kMaxIdBytes = 200;

core::Status refuse(std::string_view text) { return core::fail(std::string(text)); }

// Accepts decimal digits with an optional leading plus: "+12" gives 12, while "", "-1" and "1 "
// give nothing. A number too large for 64 bits is refused by from_chars.
std::optional<std::uint64_t> offset_of(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

bool valid_id(std::string_view id) { return !id.empty() && id.size() <= kMaxIdBytes; }

// The package's lines by id, with the UTF-16 form of a line made on its first use.
class LineTexts {
 public:
  // The index holds views and pointers into `lines`, so the package must outlive it and stay
  // unchanged.
  explicit LineTexts(const std::vector<SharedLine>& lines) {
    m_text.reserve(lines.size());
    // emplace keeps the first line of a repeated id, leaving distinct() below the transcript's
    // size; lines_are_sound detects duplicates that way.
    for (const auto& line : lines) m_text.emplace(line.id, &line.text);
  }
  bool contains(std::string_view id) const { return m_text.contains(id); }
  std::size_t distinct() const { return m_text.size(); }

  // The range's text when it lies inside the line and splits no surrogate pair.
  std::optional<std::u16string_view> range(std::string_view id, std::uint64_t start, std::uint64_t end) {
    auto found = m_text.find(id);
    if (found == m_text.end()) return std::nullopt;
    // Conversion happens once per line, however many passages quote it. The returned view points
    // into this cache and stays valid as more lines are added, since unordered_map does not move
    // its elements.
    auto cached = m_units.find(id);
    if (cached == m_units.end()) cached = m_units.emplace(id, core::utf8_to_utf16(*found->second)).first;
    const std::u16string& units = cached->second;
    // Empty and reversed ranges are refused too. Past this test `end` is at least 1 and `start` is
    // below the size, so the two reads below stay in bounds.
    if (start >= end || end > units.size()) return std::nullopt;
    // For "a", one emoji and "b" the units are a, high, low, b. Range 1 to 3 is the whole emoji; 0
    // to 2 ends on its high half and 2 to 4 starts on its low half, so both are refused.
    if (is_low_surrogate(units[start]) || is_high_surrogate(units[end - 1])) return std::nullopt;
    return std::u16string_view(units).substr(start, end - start);
  }

 private:
  std::unordered_map<std::string_view, const std::string*> m_text;
  // Keys are views of the id passed to range(), so that text must live as long as this object.
  std::unordered_map<std::string_view, std::u16string> m_units;
};

bool within_shape_limits(const SharedSessionPackage& p) {
  return !core::trim(p.title).empty() && p.title.size() <= kMaxTitleBytes && p.meeting_date.size() <= kMaxDateBytes &&
         p.transcript.size() <= kMaxLines && p.todos.size() <= kMaxTodos && p.notes.size() <= kMaxNotes &&
         p.correction_notes.size() <= kMaxCorrections && p.summary_citations.size() <= kMaxCitations &&
         !(p.transcript.empty() && p.notes.empty() && p.todos.empty());
}

core::Status check_passages(const SharedSessionPackage& package, LineTexts& lines) {
  for (const auto& item : package.summary_citations) {
    if (!item.passages) continue;
    // This limit applies to each citation separately, not to the package's total.
    if (item.passages->size() > kMaxPassages) return refuse(kTooManyPassages);
    for (const auto& passage : *item.passages) {
      if (!lines.contains(passage.line_id)) return refuse(kInvalidPassageReference);
      auto range = lines.range(passage.line_id, passage.start_utf16, passage.end_utf16);
      // The quote must equal the range's text byte for byte after conversion back to UTF-8; case
      // and spacing count.
      if (!range || core::utf16_to_utf8(*range) != passage.quote) return refuse(kInvalidPassageRange);
    }
  }
  return core::ok();
}

// The count comparison finds repeated ids without a second set: three lines with ids a, b, a give
// two distinct ids.
bool lines_are_sound(const SharedSessionPackage& package, const LineTexts& lines) {
  if (lines.distinct() != package.transcript.size()) return false;
  for (const auto& line : package.transcript) {
    if (!valid_id(line.id) || line.text.size() > kMaxLineTextBytes) return false;
  }
  return true;
}

bool todos_are_sound(const SharedSessionPackage& package, LineTexts& lines) {
  for (const auto& todo : package.todos) {
    if (todo.status == todos::TodoStatus::Executing || todo.description.size() > kMaxLineTextBytes) return false;
    for (const auto& utterance : todo.utterances) {
      // The text is tried as a plain line id first, so an id that itself contains the passage
      // marker still matches. Otherwise it must parse as a passage whose range lies in a known
      // line.
      if (lines.contains(utterance)) continue;
      auto reference = parse_passage_reference(utterance);
      if (!reference || !lines.range(reference->line_id, reference->start, reference->end)) return false;
    }
  }
  return true;
}

bool citation_lines_are_known(const SharedSessionPackage& package, const LineTexts& lines) {
  for (const auto& item : package.summary_citations) {
    for (const auto& id : item.line_ids) {
      if (!lines.contains(id)) return false;
    }
  }
  return true;
}

template <class T>
bool ids_are_sound(const std::vector<T>& records) {
  std::unordered_set<std::string_view> seen;
  seen.reserve(records.size());
  for (const auto& record : records) {
    // insert reports false in `second` when the id was seen before.
    if (!valid_id(record.id) || !seen.insert(record.id).second) return false;
  }
  return true;
}

}  // namespace

// "l1#passage:3:9" gives line "l1" with offsets 3 and 9. A further ":2" would be part of the end
// offset and fail as a non-digit. Only the form is checked here: whether the line exists and the
// range fits is for LineTexts::range to tell.
std::optional<PassageReference> parse_passage_reference(std::string_view text) {
  auto marker = text.find(kPassageMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(marker + kPassageMarker.size());
  auto colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto start = offset_of(rest.substr(0, colon));
  auto end = offset_of(rest.substr(colon + 1));
  if (!start || !end) return std::nullopt;
  // The line id is cut from `text`, not looked up, and may be empty.
  return PassageReference{text.substr(0, marker), *start, *end};
}

core::Status validate_shared_session_package(const SharedSessionPackage& package) {
  if (package.schema_version != 1) return refuse(kUnsupportedVersion);
  if (!within_shape_limits(package)) return refuse(kInvalidSharedSession);
  LineTexts lines(package.transcript);
  // Passages come before the line checks, so a bad quote is answered with its own message even
  // when lines are unsound too. With a repeated line id, the quote is compared with the first such
  // line.
  QV_TRY(check_passages(package, lines));
  if (!lines_are_sound(package, lines) || !todos_are_sound(package, lines) ||
      !citation_lines_are_known(package, lines)) {
    return refuse(kInvalidReferences);
  }
  if (!ids_are_sound(package.todos) || !ids_are_sound(package.notes)) return refuse(kInvalidArtifactIds);
  // The size limit applies to the serialized form, so the package has to be written out to be
  // measured. A failure to serialize is returned as it is.
  auto bytes = QV_TRY(serialize_shared_session_package(package));
  if (bytes.size() > kMaxPackageBytes) return refuse(kSharedSessionTooLarge);
  return core::ok();
}

}  // namespace quorvil::sharing
