// Numbers written as the JSON library writes them, for writers that make a document's text
// without building the document.
#pragma once

#include <cstdint>
#include <string>

namespace quorvil::core {

// Integers in decimal; a double as the shortest text that reads back as the same value
// (1.0, 0.1, 1e+300, -0.0), or null when it is not finite.
void append_json_number(std::string& out, std::uint64_t value);
void append_json_number(std::string& out, std::int64_t value);
void append_json_number(std::string& out, double value);

}  // namespace quorvil::core
