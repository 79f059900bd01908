/*
 * Holds the quick JSON tree reader to the complete one: for the same text both must give the same
 * tree or the same message. read_json_tree_quickly may decline a text by returning false, and
 * parse_json_tree must still answer as read_json_tree_completely does. Two helpers make that
 * comparison, one for trees and one for documents with unique keys. The tests feed them
 * hand-picked texts, marked bytes at every position of a string, depth limits and seeded random
 * documents. Skimming is held to parse_json_or_discarded, since it may empty long strings but must
 * refuse the same texts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "core/json_strict.h"
#include "core/json_tree.h"
#include "core/json_tree_reader.h"

namespace quorvil::core {
namespace {

using namespace std::string_view_literals;

// Same kinds, values, member names and order (a key given twice included), element by element.
bool same_tree(const JsonNode& a, const JsonNode& b) {
  // Kinds are compared first, so an Integer 5 and an Unsigned 5 are different trees although their
  // values agree.
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case JsonNode::Kind::Null: return true;
    case JsonNode::Kind::Boolean: return a.boolean == b.boolean;
    case JsonNode::Kind::Integer: return a.integer == b.integer;
    case JsonNode::Kind::Unsigned: return a.unsigned_value == b.unsigned_value;
    // The == operator holds 0.0 and -0.0 equal; the sign bit tells them apart, so losing the minus
    // of -0.0 counts as a difference.
    case JsonNode::Kind::Float: return a.floating == b.floating && std::signbit(a.floating) == std::signbit(b.floating);
    case JsonNode::Kind::String: return a.text == b.text;
    case JsonNode::Kind::Array:
      if (a.elements.size() != b.elements.size()) return false;
      for (std::size_t i = 0; i < a.elements.size(); ++i) {
        if (!same_tree(a.elements[i], b.elements[i])) return false;
      }
      return true;
    case JsonNode::Kind::Object:
      // Members are compared by position, not looked up by name, so their order matters and a
      // repeated key is compared at each of its places.
      if (a.members.size() != b.members.size()) return false;
      for (std::size_t i = 0; i < a.members.size(); ++i) {
        if (a.members[i].first != b.members[i].first || !same_tree(a.members[i].second, b.members[i].second)) return false;
      }
      return true;
  }
  return false;
}

// parse_json_tree answers what the complete reader answers: the same tree or the same message.
void expect_as_complete_reader(std::string_view text, std::size_t depth = kJsonTreeMaxDepth) {
  const auto quick = parse_json_tree(text, depth);
  const auto complete = read_json_tree_completely(text, depth);
  // Must come before either result is dereferenced. A fatal assertion leaves only this helper, not
  // the calling test, which is why the loops below ask HasFailure themselves.
  ASSERT_EQ(quick.has_value(), complete.has_value()) << text;
  if (quick) {
    EXPECT_TRUE(same_tree(*quick, *complete)) << text;
  } else {
    EXPECT_EQ(quick.error().message, complete.error().message) << text;
  }
}

// parse_json_unique_keys answers what its complete reader answers: the same document (fields
// in their order, number kinds kept) or the same message.
void expect_unique_keys_as_complete_reader(std::string_view text) {
  const auto quick = parse_json_unique_keys(text);
  const auto complete = read_json_unique_keys_completely(text);
  ASSERT_EQ(quick.has_value(), complete.has_value()) << text;
  if (quick) {
    // The dump shows the order of fields and tells 5 from 5.0, which the library's == holds equal.
    EXPECT_EQ(quick->dump(), complete->dump()) << text;
    EXPECT_EQ(*quick, *complete) << text;
  } else {
    EXPECT_EQ(quick.error().message, complete.error().message) << text;
  }
}

// Depth counts the arrays: nested(2) is [[1]], and nested(0) is the inner text alone.
std::string nested(std::size_t depth, std::string_view inner = "1") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(JsonTreeQuickReader, ReadsWhatWritersWriteAsTheCompleteReaderDoes) {
  struct Case {
    std::string text;
    bool quick;  // read by the quick reader, not handed on
  };
  // A false flag says only that the quick reader gave up; the complete reader then decides. A
  // repeated key is no reason to give up, since a tree can hold both members. The text with a NUL
  // starts from an sv literal because a C string would stop after [1].
  const Case cases[] = {
      {R"( {"b":1,"a":[true,false,null,{"z":"x","y":-2.5}],"c":{},"d":[]} )", true},
      {R"({"a":1,"a":2})", true},
      {"\xEF\xBB\xBF[1]", true},
      {R"(["\"\\\/\b\f\n\r\t", "\u00e9\u20AC\uD83D\uDE00", "\u0000", "caf\u00E9 ok"])", true},
      {"[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\x7F\"]", true},
      {"[0, -0, 5, -5, 18446744073709551615, -9223372036854775808]", true},
      {"[18446744073709551616, -9223372036854775809, 1e308, 5.0, -0.0, 1E+2, 2e-3, 0.1]", true},
      {"[5e-324, 1e-310, 2.2250738585072014e-308]", true},
      {"[1e400]", false},
      {"[-1e400]", false},
      {"[1e-400]", false},
      {"\"abc\"", true},
      {"  7\r\n\t", true},
      {nested(kJsonTreeMaxDepth), true},
      {nested(kJsonTreeMaxDepth + 1), false},
      {std::string("[1]\0trailing"sv), false},
      // Refused: every one gets the complete reader's message.
      {"", false},
      {"   ", false},
      {"[1,]", false},
      {R"({"a":1,})", false},
      {R"({"a" 1})", false},
      {R"({1:1})", false},
      {"[1 2]", false},
      {"[01]", false},
      {"[1.]", false},
      {"[.5]", false},
      {"[1e]", false},
      {"[+1]", false},
      {"[-]", false},
      {"[tru]", false},
      {"[truex]", false},
      {"[nul", false},
      {R"(["abc)", false},
      {R"(["a\x"])", false},
      {R"(["\u12"])", false},
      {R"(["\uD83D"])", false},
      {R"(["\uD83D\u0041"])", false},
      {R"(["\uDE00"])", false},
      {"[\"a\tb\"]", false},
      {"[\"\xC0\xAF\"]", false},
      {"[\"\xED\xA0\x80\"]", false},
      {"[\"\xF4\x90\x80\x80\"]", false},
      {"[\"\xE2\x82\"]", false},
      {"[\"\x80\"]", false},
      {"\xEF\xBB[1]", false},
      {"[1]]", false},
      {"{\"a\":[1}", false},
      {"[1] [2]", false},
      {"/* c */ 1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    JsonNode tree;
    EXPECT_EQ(read_json_tree_quickly(c.text, kJsonTreeMaxDepth, tree), c.quick);
    expect_as_complete_reader(c.text);
    expect_unique_keys_as_complete_reader(c.text);
  }
}

TEST(JsonTreeQuickReader, KeepsNumberKindsAndStringBytes) {
  auto tree = parse_json_tree(R"([-0, 0, 18446744073709551616, 5.0, "\uD83D\uDE00\u0000x"])");
  ASSERT_TRUE(tree) << tree.error().message;
  const auto& e = tree->elements;
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(describe_json_node(e[0]), "integer `0`");
  EXPECT_EQ(e[1].kind, JsonNode::Kind::Unsigned);
  EXPECT_EQ(e[2].kind, JsonNode::Kind::Float);
  // This is 2^64, one past the largest uint64 value, so the number is kept as a double.
  EXPECT_EQ(e[2].floating, 18446744073709551616.0);
  EXPECT_EQ(e[3].kind, JsonNode::Kind::Float);
  // The length is given because a NUL sits inside: four bytes for the emoji, the NUL and the x
  // make 6.
  EXPECT_EQ(e[4].text, std::string("\xF0\x9F\x98\x80\0x", 6));
}

// Long plain runs are passed a word at a time: a byte the reader must look at is found at
// every place in and around a word.
TEST(JsonTreeQuickReader, FindsEveryMarkedByteInLongStrings) {
  const std::string_view marks[] = {"\"", "\\n", "\\u00e9", "\x01", "\x1f", " ", "\x7f", "\xC3\xA9",
                                    "\xC3", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xED\xA0\x80", "\xFF"};
  for (const auto mark : marks) {
    // The last round inserts at 24, the end of the run, which puts the mark right before the
    // closing quote.
    for (std::size_t at = 0; at <= 24; ++at) {
      std::string content(24, 'a');
      content.insert(at, mark);
      expect_as_complete_reader("[\"" + content + "\"]");
      // One failure is enough; without this, a single fault could be reported again for each
      // position and mark.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// A skimmed document leaves the values written in more bytes than it keeps empty, and refuses
// whatever the default parser refuses, in a long value as anywhere else.
TEST(JsonTreeQuickReader, SkimmingEmptiesLongValuesAndStillChecksThem) {
  const std::string long_key(20, 'k');
  // The limit of 9 counts bytes as written: 01234567\n takes ten with its two-byte escape and is
  // emptied, while 0123456\n takes nine and stays. The key of twenty bytes is kept whole, since
  // only values are emptied.
  const auto skimmed = skim_json_or_discarded(
      R"({"id":"p1","text":"0123456789","list":["01234567\n","0123456\n",{"state":"abcdefghij"}],")" + long_key +
          R"(":"x"})",
      9);
  EXPECT_EQ(skimmed, Json::parse(R"({"id":"p1","text":"","list":["","0123456\n",{"state":""}],")" + long_key +
                                 R"(":"x"})"));
  const std::string_view refused[] = {"\\x", "\\u12", "\\uDC00", "\x01", "\xFF", "\xC3", "\xED\xA0\x80"};
  for (const auto fault : refused) {
    const std::string text = "[\"" + std::string(40, 'a') + std::string(fault) + "a\"]";
    EXPECT_TRUE(parse_json_or_discarded(text).is_discarded()) << text;
    EXPECT_TRUE(skim_json_or_discarded(text, 8).is_discarded()) << text;
  }
  EXPECT_TRUE(skim_json_or_discarded("[\"" + std::string(40, 'a'), 8).is_discarded());
}

TEST(JsonTreeQuickReader, DocumentsKeepTheirRepeatedKeyRefusals) {
  expect_unique_keys_as_complete_reader(R"({"a":{"b":1,"b":2},"a":3})");
  expect_unique_keys_as_complete_reader(R"([{"a":1},{"b":[{"c":1,"c":1}]}])");
  expect_unique_keys_as_complete_reader(nested(kJsonTreeMaxDepth + 5));
  // Members k0 to k39, left open after a comma so that one more member can close the object: k7
  // repeats a key, k40 is new.
  std::string wide = "{";
  for (int i = 0; i < 40; ++i) wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  expect_unique_keys_as_complete_reader(wide + "\"k7\":0}");
  expect_unique_keys_as_complete_reader(wide + "\"k40\":0}");
  // The tree reader takes the repeat, and it is node_to_json that refuses it, with "duplicate
  // field" where parse_json_unique_keys says "duplicate key".
  auto tree = parse_json_tree(wide + "\"k7\":0}");
  ASSERT_TRUE(tree);
  auto document = node_to_json(*tree);
  ASSERT_FALSE(document);
  EXPECT_EQ(document.error().message, "duplicate field `k7`");
}

TEST(JsonTreeQuickReader, DepthLimitAndItsMessage) {
  // Each limit is tried exactly and one level past it: with limit 0, a bare 1 has no nesting and
  // [1] has one level too many.
  for (std::size_t depth : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
    expect_as_complete_reader(nested(depth), depth);
    expect_as_complete_reader(nested(depth + 1), depth);
    // The object is a level of its own, hence the limit of depth + 1.
    expect_as_complete_reader("{\"a\":" + nested(depth) + "}", depth + 1);
  }
  auto deep = parse_json_tree(nested(kJsonTreeMaxDepth + 1));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "recursion limit exceeded: more than 128 nested arrays or objects");
}

// A random document of the forms writers produce, with white space here and there.
std::string random_document(std::mt19937& random, int depth) {
  const std::string_view scalars[] = {"1", "-0", "0", "2.5e3", "-7", "18446744073709551616", "true", "false", "null",
                                      "\"k\"", "\"a\\u00e9\\n\"", "\"\\uD83D\\uDE00\"", "\"\xC3\xA9\"", "\"\\\"\"", "1E-2"};
  const std::string_view space[] = {"", "", " ", "\n  "};
  // Takes the table by reference so that std::size still sees an array. Half the entries of space
  // are empty, so about half the picks add nothing.
  const auto pick = [&random](auto& table) { return table[random() % std::size(table)]; };
  // Depth 0 must give a scalar, which ends the recursion: at most depth containers nest.
  if (depth == 0 || random() % 3 == 0) return std::string(pick(scalars));
  const bool object = random() % 2;
  std::string text(object ? "{" : "[");
  const int count = static_cast<int>(random() % 4);
  for (int i = 0; i < count; ++i) {
    if (i) text += ",";
    text += pick(space);
    // Up to three members share three possible names, so repeated keys come up often.
    if (object) text += std::string("\"") + static_cast<char>('a' + random() % 3) + "\":";
    text += random_document(random, depth - 1);
    text += pick(space);
  }
  return text + (object ? "}" : "]");
}

// Random documents and their cuts and one-byte changes: both readers agree on every one.
TEST(JsonTreeQuickReader, AgreesWithTheCompleteReaderOnMangledTexts) {
  // The fixed seed makes each run produce the same texts, so a failure can be repeated.
  std::mt19937 random(20261220);
  const char bytes[] = {'"', '\\', 'u', '0', '{', '}', '[', ']', ',', ':', 'e', '.', '-', ' ', '\0', '\x80', '\xC3', 'x'};
  for (int round = 0; round < 3000; ++round) {
    // A document has at least one byte, so the remainders by text.size() below never divide by
    // zero.
    std::string text = random_document(random, 5);
    const auto mangle = random() % 4;
    if (mangle == 1) text[random() % text.size()] = bytes[random() % sizeof(bytes)];
    // The cut drops at least one byte and may leave the text empty.
    if (mangle == 2) text.resize(random() % text.size());
    if (mangle == 3) text.insert(random() % (text.size() + 1), 1, bytes[random() % sizeof(bytes)]);
    JsonNode tree;
    if (mangle == 0) {
      // A text left whole uses only forms the quick reader takes itself, so handing it on counts
      // as a failure here.
      EXPECT_TRUE(read_json_tree_quickly(text, kJsonTreeMaxDepth, tree)) << text;
    }
    // Limits from 1 to 5 against documents up to five levels deep make some texts too deep for the
    // limit.
    expect_as_complete_reader(text, 1 + random() % 5);
    expect_unique_keys_as_complete_reader(text);
    EXPECT_EQ(skim_json_or_discarded(text, 2).is_discarded(), parse_json_or_discarded(text).is_discarded()) << text;
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace quorvil::core
