/*
 * Length alone settles a trimmed text over 600 bytes; a shorter one is split at newlines until a
 * line, itself trimmed, starts with '#', so an indented heading counts too.
 */
#include "templates/summary_usability.h"

#include "core/text.h"

namespace quorvil::templates {

bool is_usable_summary_text(std::string_view text) {
  auto trimmed = core::trim(text);
  if (trimmed.empty() || trimmed.starts_with("[APIError]")) return false;
  if (trimmed.size() > 600) return true;
  std::size_t at = 0;
  while (at <= trimmed.size()) {
    auto end = trimmed.find('\n', at);
    auto line = trimmed.substr(at, (end == std::string_view::npos ? trimmed.size() : end) - at);
    if (core::trim(line).starts_with('#')) return true;
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return false;
}

}  // namespace quorvil::templates
