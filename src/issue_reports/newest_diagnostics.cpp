#include "issue_reports/newest_diagnostics.h"

#include <algorithm>
#include <tuple>

#include "core/json_outside_strings.h"
#include "issue_reports/bounded_files.h"
#include "issue_reports/diagnostics_event.h"

namespace quorvil::issue_reports {
namespace {

constexpr std::string_view kRecordedAtKey = "recordedAtMs";
// 18 digits stay within the 64-bit range, whatever their sign.
constexpr std::size_t kMaxGlancedDigits = 18;

std::size_t after_json_space(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  return at;
}

bool ends_bare_value(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ']' || c == '}';
}

// The index just past the value that begins at `at`: a string, an array or object with its
// brackets counted, or a bare word or number up to the next delimiter.
std::optional<std::size_t> glanced_value_end(std::string_view text, std::size_t at) {
  if (text[at] == '"') return core::json_string_end(text, at);
  if (text[at] == '{' || text[at] == '[') return core::json_container_end(text, at);
  std::size_t end = at;
  while (end < text.size() && !ends_bare_value(text[end])) ++end;
  if (end == at) return std::nullopt;
  return end;
}

// A value written as an integer of at most 18 digits with no leading zero.
std::optional<std::int64_t> glanced_integer(std::string_view value) {
  const bool negative = value.starts_with('-');
  if (negative) value.remove_prefix(1);
  if (value.empty() || value.size() > kMaxGlancedDigits || (value[0] == '0' && value.size() > 1)) return std::nullopt;
  std::int64_t number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return negative ? -number : number;
}

}  // namespace

std::optional<std::int64_t> glanced_recorded_at(std::string_view line) {
  std::size_t at = after_json_space(line, 0);
  if (at == line.size() || line[at] != '{') return std::nullopt;
  at = after_json_space(line, at + 1);
  // A key given twice keeps its last value when parsed: so does the glance.
  std::optional<std::int64_t> recorded_at;
  for (;;) {
    if (at == line.size() || line[at] != '"') return std::nullopt;
    const auto key_end = core::json_string_end(line, at);
    if (!key_end) return std::nullopt;
    const auto key = line.substr(at + 1, *key_end - at - 2);
    // An escape can spell any key, this one too.
    if (key.find('\\') != std::string_view::npos) return std::nullopt;
    at = after_json_space(line, *key_end);
    if (at == line.size() || line[at] != ':') return std::nullopt;
    at = after_json_space(line, at + 1);
    if (at == line.size()) return std::nullopt;
    const auto value_end = glanced_value_end(line, at);
    if (!value_end) return std::nullopt;
    if (key == kRecordedAtKey) recorded_at = glanced_integer(line.substr(at, *value_end - at));
    at = after_json_space(line, *value_end);
    if (at == line.size()) return std::nullopt;
    if (line[at] == '}') break;
    if (line[at] != ',') return std::nullopt;
    at = after_json_space(line, at + 1);
  }
  if (after_json_space(line, at + 1) != line.size()) return std::nullopt;
  return recorded_at;
}

NewestDiagnostics::NewestDiagnostics(EvidenceSource source, std::size_t files) : m_source(source) {
  m_text.reserve(files * kTailWindowBytes);
}

void NewestDiagnostics::add(std::string_view line) {
  auto recorded_at = glanced_recorded_at(line);
  if (!recorded_at) {
    // Rare forms are parsed now to learn their time; a line that gives no event is dropped.
    auto event = diagnostics_line_event(m_source, line);
    if (!event) return;
    recorded_at = event->recorded_at_ms;
  }
  m_lines.push_back({*recorded_at, m_text.size(), line.size()});
  m_text.append(line);
}

std::vector<EvidenceEvent> NewestDiagnostics::take() {
  const auto earlier = [](const Line& a, const Line& b) {
    return std::tie(a.recorded_at_ms, a.offset) < std::tie(b.recorded_at_ms, b.offset);
  };
  std::make_heap(m_lines.begin(), m_lines.end(), earlier);
  std::vector<EvidenceEvent> newest;
  for (auto end = m_lines.end(); end != m_lines.begin() && newest.size() <= kMaxEventsPerSource; --end) {
    std::pop_heap(m_lines.begin(), end, earlier);
    const Line& line = *(end - 1);
    auto event = diagnostics_line_event(m_source, std::string_view(m_text).substr(line.offset, line.size));
    if (event) newest.push_back(std::move(*event));
  }
  std::reverse(newest.begin(), newest.end());
  m_lines.clear();
  m_text.clear();
  return newest;
}

}  // namespace quorvil::issue_reports
