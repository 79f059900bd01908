// How deep the tables and arrays of a TOML text may nest. The TOML library bounds the nesting
// of arrays and inline tables, but not that of dotted keys and table headers: a key file line
// `a.a.a… = 1` of some hundred thousand parts builds tables as deep, and the library's own walk
// over its result at the end of the parse (and its destruction) run out of stack on them. Every
// parse of TOML text goes through here and refuses a text nested deeper than the bound before
// the library builds anything.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <toml++/toml.h>

namespace quorvil::core {

inline constexpr std::size_t kTomlMaxDepth = 256;

// "nesting depth exceeded: more than 256 nested tables or arrays"
std::string toml_too_deep_message();

// The table the library reads from `text`; its parse_error when the text is not TOML, and one
// with toml_too_deep_message(), at the place where the nesting passes kTomlMaxDepth, for a text
// whose tables and arrays (those that its headers, dotted keys, arrays and inline tables make)
// nest deeper than that.
toml::table parse_toml_bounded(std::string_view text);

}  // namespace quorvil::core
