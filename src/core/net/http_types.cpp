/*
 * Finds headers by name in any letter case and vets them; write_response leaves out those
 * check_header refuses.
 */
#include "core/net/http_types.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace quorvil::core::net {

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // Sizes first: std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equal_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

bool is_http_token(std::string_view text) {
  // all_of accepts an empty range, so empty text needs its own refusal.
  if (text.empty()) return false;
  constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  return std::all_of(text.begin(), text.end(), [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || kExtra.find(c) != std::string_view::npos;
  });
}

Status check_header(std::string_view name, std::string_view value) {
  if (!is_http_token(name)) return fail(fmt::format("invalid header name \"{}\"", name));
  // The length 3 keeps the NUL in the set; a CR or LF in a value could start another header line.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return fail(fmt::format("invalid value for header {}", name));
  }
  return ok();
}

}  // namespace quorvil::core::net
