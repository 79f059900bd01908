/*
 * Turns a model's reply into a Report and, as a separate step, checks it against the limits.
 * parse_report_answer peels the text down to its JSON and reads it; each section passes through
 * the JsonRead specialisation, which uses "kind" to choose between Points and Table. Parsing does
 * not apply the limits on counts and text lengths, so a parsed report still has to go through
 * validate_report before it is relied on. Both report failure through unreadable(), so the more
 * detailed errors of the JSON reader do not reach the caller.
 */
#include "templates/structured_report.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/code_points.h"
#include "core/json_read.h"
#include "core/json_strict.h"
#include "core/text.h"

namespace quorvil::core {

// This has to stand ahead of parse_report_answer, whose read_json<Report> needs it for the
// sections: a specialisation must be declared before the first use that would instantiate the
// template.
template <>
struct JsonRead<templates::Section> {
  // An object tagged by "kind"; the rest of its keys are the variant's, none other allowed.
  static Result<templates::Section> read(const Json& value) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, "internally tagged enum Section"));
    auto kind = value.find("kind");
    if (kind == value.end()) return std::unexpected(missing_field("kind"));
    // The tag is removed from a copy because Points and Table refuse unknown fields and would
    // reject "kind". The iterator still points into value, so erasing from the copy leaves it
    // valid.
    Json rest = value;
    rest.erase("kind");
    static constexpr std::string_view kKinds[] = {"points", "table"};
    if (*kind == "points") return QV_TRY(read_json<templates::Points>(rest));
    if (*kind == "table") return QV_TRY(read_json<templates::Table>(rest));
    // A kind that is not a string equals neither name and arrives here. It has to be turned away
    // before get_ref, which throws when the value is not a string.
    if (!kind->is_string()) return std::unexpected(invalid_type(*kind, "a variant identifier"));
    return std::unexpected(unknown_variant(kind->get_ref<const std::string&>(), kKinds));
  }
};

}  // namespace quorvil::core

namespace quorvil::templates {
namespace {

constexpr std::size_t kMaxTextChars = 700;
constexpr std::size_t kMaxOverview = 6;
constexpr std::size_t kMaxSections = 16;
constexpr std::size_t kMinHeaders = 2;
constexpr std::size_t kMaxHeaders = 4;
constexpr std::size_t kMaxRows = 24;

std::unexpected<core::Error> unreadable() { return core::fail(std::string(kUnreadableReportMessage)); }

std::string_view strip_fence(std::string_view text) {
  std::size_t opening = 0;
  // The longer opening is tried first, since "```json" also starts with "```" and the word "json"
  // would otherwise be left in front of the object.
  if (text.starts_with("```json")) {
    opening = 7;
  } else if (text.starts_with("```")) {
    opening = 3;
  } else {
    return text;
  }
  std::string_view rest = text.substr(opening);
  // A fence that is not closed is left in place, opening included, and the JSON parser then
  // refuses the text. Looking only at what follows the opening keeps a lone "```" from serving as
  // both ends.
  if (rest.size() < 3 || !rest.ends_with("```")) return text;
  return rest.substr(0, rest.size() - 3);
}

// Length is counted in code points, not bytes: 700 Chinese characters of three bytes each take
// 2100 bytes and still pass.
bool within_length(const std::string& text) { return core::utf8_to_code_points(text).size() <= kMaxTextChars; }

bool is_filled_text(const std::string& text) {
  return within_length(text) && !core::trim_unicode_whitespace(core::utf8_to_code_points(text)).empty();
}

bool all_filled(const std::vector<std::string>& texts) {
  return std::ranges::all_of(texts, [](const std::string& text) { return is_filled_text(text); });
}

// A list needs at least one item but has no upper count of its own.
bool is_valid_section(const Points& points) {
  return is_filled_text(points.title) && !points.items.empty() && all_filled(points.items);
}

bool is_valid_section(const Table& table) {
  if (!is_filled_text(table.title)) return false;
  if (table.headers.size() < kMinHeaders || table.headers.size() > kMaxHeaders || !all_filled(table.headers)) {
    return false;
  }
  if (table.rows.empty() || table.rows.size() > kMaxRows) return false;
  return std::ranges::all_of(table.rows, [&](const std::vector<std::string>& row) {
    // Cells are checked for length only, so a blank cell is allowed where a blank header is not.
    // With three headers, a row of two or four cells fails the whole table.
    return row.size() == table.headers.size() && std::ranges::all_of(row, within_length);
  });
}

}  // namespace

core::Result<Report> parse_report_answer(std::string_view reply) {
  // The outer trim lets the fence be seen at the very start of the text; the inner result is
  // trimmed again because cutting the fence from "```json\n{}\n```" leaves line breaks around the
  // braces.
  std::string_view text = core::trim(strip_fence(core::trim(reply)));
  // Checked before parsing, so an overlong answer costs no parse.
  if (text.size() > kMaxReportAnswerBytes) return unreadable();
  auto value = core::parse_json_unique_keys(text);
  if (!value) return unreadable();
  auto report = core::read_json<Report>(*value);
  if (!report) return unreadable();
  return std::move(*report);
}

core::Status validate_report(const Report& report) {
  if (report.overview.empty() || report.overview.size() > kMaxOverview || !all_filled(report.overview)) {
    return unreadable();
  }
  if (report.sections.empty() || report.sections.size() > kMaxSections) return unreadable();
  for (const Section& section : report.sections) {
    // The visit picks the is_valid_section overload for the type held, so a new section kind needs
    // its own overload to compile.
    if (!std::visit([](const auto& variant) { return is_valid_section(variant); }, section)) return unreadable();
  }
  return core::ok();
}

}  // namespace quorvil::templates
