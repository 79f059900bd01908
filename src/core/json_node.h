// One JSON value exactly as a text wrote it (core/json_tree.h): the members of an object in
// order, an integer apart from a number with a fraction or exponent, and where it begins.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvil::core {

struct JsonMember;

struct JsonNode {
  enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;    // Integer: a negative integer
  std::uint64_t unsigned_value = 0;  // Unsigned: a non-negative integer
  double floating = 0;          // Float
  std::string text;             // String
  std::vector<JsonNode> elements;
  std::vector<JsonMember> members;
  // Where the value begins in the text (1-based, the column counted in bytes); 0 when the
  // tree was parsed without positions.
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

// An object's member: its key and its value, in the order of the text.
struct JsonMember {
  std::string first;
  JsonNode second;
};

}  // namespace quorvil::core
