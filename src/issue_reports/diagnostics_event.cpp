/*
 * Turns one line of diagnostics into an EvidenceEvent or skips it. The line is parsed by
 * parse_bounded_json, its name and time are checked, its details pass through
 * filter_diagnostic_details, and flatten_details brings what the filter returned down to one level
 * of plain values. Each of these stages can end in nullopt, which skips the line.
 */
#include "issue_reports/diagnostics_event.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/diagnostic_filter.h"
#include "issue_reports/bounded_files.h"

namespace quorvil::issue_reports {
namespace {

bool is_plain(const core::Json& value) { return value.is_string() || value.is_number() || value.is_boolean(); }

}  // namespace

std::optional<core::Json> flatten_details(const core::Json& object) {
  std::map<std::string, core::Json> flat;
  std::vector<std::pair<std::string, const core::Json*>> entries;
  for (const auto& [key, value] : object.items()) entries.emplace_back(key, &value);
  // Sorting settles which value wins when two entries flatten to the same key: in
  // {"a":{"b":1},"a.b":2} the key "a" is handled first, so "a.b" ends as 2 whatever the order in
  // the input.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, value] : entries) {
    if (is_plain(*value)) {
      flat[key] = *value;
    } else if (value->is_object()) {
      for (const auto& [inner, inner_value] : value->items()) {
        if (is_plain(inner_value)) flat[key + "." + inner] = inner_value;
      }
    }
  }
  while (flat.size() > kMaxDetailKeys) {
    auto removable = std::find_if(flat.rbegin(), flat.rend(), [](const auto& entry) {
      return entry.first.starts_with("usage.") || entry.first.starts_with("generation.");
    });
    if (removable == flat.rend()) return std::nullopt;
    // The base() of a reverse iterator points one element past it, so std::next is needed to erase
    // the entry just found. As the search runs from the end, "usage." keys go before "generation."
    // keys.
    flat.erase(std::next(removable).base());
  }
  core::Json out = core::Json::object();
  for (auto& [key, value] : flat) out[key] = std::move(value);
  return out;
}

std::optional<EvidenceEvent> diagnostics_line_event(EvidenceSource source, std::string_view line) {
  auto value = parse_bounded_json(line);
  if (!value || !value->is_object()) return std::nullopt;
  const auto* event = json_member(*value, "event");
  const auto* at = json_member(*value, "recordedAtMs");
  const auto millis = at ? signed_integer(*at) : std::nullopt;
  if (!event || !event->is_string() || !millis) return std::nullopt;
  const auto* details = json_member(*value, "details");
  // A reference into `value`, which has to stay alive until the event is built.
  const auto& name = event->get_ref<const std::string&>();
  auto filtered = diagnostics::filter_diagnostic_details(name, details ? *details : core::Json(nullptr));
  if (!filtered || !filtered->is_object()) return std::nullopt;
  auto flat = flatten_details(*filtered);
  if (!flat) return std::nullopt;
  return EvidenceEvent{source, name, *millis, std::move(*flat)};
}

}  // namespace quorvil::issue_reports
