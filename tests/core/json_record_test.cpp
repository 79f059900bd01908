/*
 * Declares small enums and records with their JSON descriptions, then checks reading and writing
 * through them. Each enum pairs its values with names in json_variants, and each record lists its
 * members in a static fields(). Refusals run as a table: a ReadCase carries a pointer to
 * read_error for its target type, and ReadErrorTest compares the message returned with the
 * expected one. Two plain tests then cover accepted input and written text, including round trips.
 * The records differ in their field options, so changing an option changes the messages and texts
 * expected further down.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "core/json_read.h"
#include "core/json_write.h"
#include "core/record.h"

namespace quorvil::core {
namespace {

enum class Provider { Google, Outlook };
// The parameter is unnamed because its value is not used; its type alone picks this overload over
// the one for Mode.
constexpr auto json_variants(Provider) {
  return variants<Provider>("Provider", {{Provider::Google, "google"}, {Provider::Outlook, "outlook"}});
}

// Three variants where Provider has two, because the refusal is worded by their number: "expected
// `google` or `outlook`" against "expected one of `preview`, `pinned`, `hidden`".
enum class Mode { Preview, Pinned, Hidden };
constexpr auto json_variants(Mode) {
  return variants<Mode>("Mode", {{Mode::Preview, "preview"}, {Mode::Pinned, "pinned"}, {Mode::Hidden, "hidden"}});
}

struct Todo {
  std::string session_id;
  std::string description;
  std::optional<std::int64_t> priority;
  static constexpr auto fields() {
    // Both spellings read into the same member, so a text that gives both is refused as a
    // duplicate of `sessionId`. Writing uses the first name.
    return record<Todo>("Todo", field("sessionId", &Todo::session_id).alias("session_id"),
                        field("description", &Todo::description), field("priority", &Todo::priority));
  }
};

struct Preferences {
  bool enabled = false;
  bool keep_running = false;
  std::vector<std::string> disabled_apps;
  static constexpr auto fields() {
    return record<Preferences>("Preferences", field("enabled", &Preferences::enabled).or_default(),
                               field("keepRunningOnClose", &Preferences::keep_running).or_default(),
                               field("disabledApps", &Preferences::disabled_apps).or_default())
        .deny_unknown_fields();
  }
};

struct Outcome {
  bool success = false;
  std::optional<std::string> error;
  std::optional<Provider> provider;
  // Both optionals may be none, but only error then vanishes from the text; provider is written as
  // null.
  static constexpr auto fields() {
    return record<Outcome>("Outcome", field("success", &Outcome::success),
                           field("error", &Outcome::error).omit_when_none(), field("provider", &Outcome::provider));
  }
};

struct Flagged {
  std::string id;
  bool pinned = false;
  std::vector<std::string> tags;
  std::string note;
  // Each omission is paired with or_default, so that a text written without the field can be read
  // back. Without the defaults, {"id":"f"} would fail on a missing field.
  static constexpr auto fields() {
    return record<Flagged>("Flagged", field("id", &Flagged::id), field("pinned", &Flagged::pinned).omit_when_false().or_default(),
                           field("tags", &Flagged::tags).omit_when_empty().or_default(),
                           field("note", &Flagged::note).omit_when_empty().or_default());
  }
};

// Also given as an array: [sessionId, note?].
struct Pair {
  std::string session_id;
  std::optional<std::string> note;
  static constexpr auto fields() {
    // With or_sequence the declared order is also the array order, so swapping the two fields
    // would change what ["s", "n"] means.
    return record<Pair>("Pair", field("sessionId", &Pair::session_id), field("note", &Pair::note)).or_sequence();
  }
};

// Turns the outcome of a read into text. The input must be valid JSON, since Json::parse throws on
// a fault before read_json is reached. Success gives "<read>", which is no case's expected
// message, so a text wrongly accepted shows up as a mismatch.
template <class T>
std::string read_error(const char* text) {
  auto read = read_json<T>(Json::parse(text));
  return read ? std::string("<read>") : read.error().message;
}

struct ReadCase {
  std::string name;
  std::string (*run)(const char*);
  const char* input;
  std::string expected;
  // GoogleTest finds this friend by argument-dependent lookup and prints the case's name instead
  // of the raw bytes of the struct.
  friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class ReadErrorTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadErrorTest, GivesTheReaderMessage) {
  const auto& c = GetParam();
  EXPECT_EQ(c.run(c.input), c.expected);
}

// For numbers, "invalid type" marks the wrong kind and "invalid value" the right kind out of
// range: 2.0 is a float and so the wrong type for u64, while 2147483648 is an integer one past the
// i32 maximum. In field_type_first_wins sessionId is missing too, yet the type error is the one
// reported. Case names become part of test names, so they must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Reader, ReadErrorTest,
    ::testing::Values(
        ReadCase{"null_for_string", read_error<std::string>, "null", "invalid type: null, expected a string"},
        ReadCase{"number_for_string", read_error<std::string>, "5", "invalid type: integer `5`, expected a string"},
        ReadCase{"string_for_i64", read_error<std::int64_t>, "\"7\"", "invalid type: string \"7\", expected i64"},
        ReadCase{"fraction_for_i32", read_error<std::int32_t>, "1.5", "invalid type: floating point `1.5`, expected i32"},
        ReadCase{"whole_float_for_u64", read_error<std::uint64_t>, "2.0",
                 "invalid type: floating point `2.0`, expected u64"},
        ReadCase{"negative_for_u32", read_error<std::uint32_t>, "-1", "invalid value: integer `-1`, expected u32"},
        ReadCase{"above_i64", read_error<std::int64_t>, "9223372036854775808",
                 "invalid value: integer `9223372036854775808`, expected i64"},
        ReadCase{"above_i32", read_error<std::int32_t>, "2147483648",
                 "invalid value: integer `2147483648`, expected i32"},
        ReadCase{"byte_out_of_range", read_error<std::vector<std::uint8_t>>, "[0, 256]",
                 "invalid value: integer `256`, expected u8"},
        ReadCase{"string_for_bool", read_error<bool>, "\"true\"", "invalid type: string \"true\", expected a boolean"},
        ReadCase{"map_for_list", read_error<std::vector<std::string>>, "{}", "invalid type: map, expected a sequence"},
        ReadCase{"short_array", read_error<std::array<int, 3>>, "[1, 2]",
                 "invalid length 2, expected an array of length 3"},
        ReadCase{"list_for_record", read_error<Todo>, "[]", "invalid type: sequence, expected struct Todo"},
        ReadCase{"empty_sequence", read_error<Pair>, "[]", "invalid length 0, expected struct Pair with 2 elements"},
        ReadCase{"long_sequence", read_error<Pair>, R"(["a", "b", "c"])",
                 "invalid length 3, expected fewer elements in array"},
        ReadCase{"sequence_element_type", read_error<Pair>, "[1]", "invalid type: integer `1`, expected a string"},
        ReadCase{"string_for_sequence_record", read_error<Pair>, R"("a")",
                 "invalid type: string \"a\", expected struct Pair"},
        ReadCase{"missing_field", read_error<Todo>, R"({"sessionId": "s"})", "missing field `description`"},
        ReadCase{"duplicate_field", read_error<Todo>, R"({"sessionId": "a", "session_id": "b", "description": "d"})",
                 "duplicate field `sessionId`"},
        ReadCase{"field_type_first_wins", read_error<Todo>, R"({"description": 3})",
                 "invalid type: integer `3`, expected a string"},
        ReadCase{"null_required_field", read_error<Todo>, R"({"sessionId": null, "description": "d"})",
                 "invalid type: null, expected a string"},
        ReadCase{"unknown_field", read_error<Preferences>, R"({"enabled": true, "extra": 1})",
                 "unknown field `extra`, expected one of `enabled`, `keepRunningOnClose`, `disabledApps`"},
        ReadCase{"unknown_variant_two", read_error<Provider>, "\"Google\"",
                 "unknown variant `Google`, expected `google` or `outlook`"},
        ReadCase{"unknown_variant_three", read_error<Mode>, "\"full\"",
                 "unknown variant `full`, expected one of `preview`, `pinned`, `hidden`"},
        ReadCase{"number_for_enum", read_error<Mode>, "1", "invalid type: integer `1`, expected string or map"},
        ReadCase{"enum_map_two_keys", read_error<Mode>, R"({"preview": null, "pinned": null})",
                 "invalid value: map, expected map with a single key"},
        ReadCase{"enum_map_with_value", read_error<Mode>, R"({"preview": 1})",
                 "invalid type: integer `1`, expected unit variant"},
        ReadCase{"escaped_string", read_error<bool>, R"("a\"b")", "invalid type: string \"a\\\"b\", expected a boolean"}),
    [](const auto& info) { return info.param.name; });

TEST(JsonRecordTest, ReadsRecordsWithOptionalDefaultedAndExtraFields) {
  auto todo = read_json<Todo>(Json::parse(R"({"description": "d", "session_id": "s", "other": [1], "priority": null})"));
  ASSERT_TRUE(todo) << todo.error().message;
  EXPECT_EQ(todo->session_id, "s");
  EXPECT_EQ(todo->description, "d");
  EXPECT_FALSE(todo->priority);

  auto prefs = read_json<Preferences>(Json::parse(R"({"disabledApps": ["zoom"]})"));
  ASSERT_TRUE(prefs) << prefs.error().message;
  EXPECT_FALSE(prefs->enabled);
  EXPECT_FALSE(prefs->keep_running);
  EXPECT_EQ(prefs->disabled_apps, std::vector<std::string>{"zoom"});

  // A variant may also stand as a map with the name as its single key and null as its value, which
  // reads the same as the bare string.
  EXPECT_EQ(read_json<Mode>(Json::parse(R"({"pinned": null})")).value(), Mode::Pinned);
  EXPECT_EQ(read_json<Mode>(Json::parse(R"("hidden")")).value(), Mode::Hidden);
  // The ends of the ranges are still accepted; the table above has the first integer past the i64
  // maximum refused.
  EXPECT_EQ(read_json<std::int64_t>(Json::parse("-9223372036854775808")).value(), INT64_MIN);
  EXPECT_EQ(read_json<std::uint64_t>(Json::parse("18446744073709551615")).value(), UINT64_MAX);
  // An integer is taken for a double, though 2.0 is refused for an integer type.
  EXPECT_DOUBLE_EQ(read_json<double>(Json::parse("3")).value(), 3.0);

  // The array form: the fields in order, an optional one left off the end or null.
  for (const char* text : {R"(["s"])", R"(["s", null])", R"({"sessionId": "s"})"}) {
    auto pair = read_json<Pair>(Json::parse(text));
    ASSERT_TRUE(pair) << text << ": " << pair.error().message;
    EXPECT_EQ(pair->session_id, "s");
    EXPECT_EQ(pair->note, std::nullopt);
  }
  EXPECT_EQ(read_json<Pair>(Json::parse(R"(["s", "n"])")).value().note, "n");
}

TEST(JsonRecordTest, WritesFieldsInDeclaredOrderAndOmitsWhatAsksToBeOmitted) {
  EXPECT_EQ(to_json_value(Outcome{true, std::nullopt, Provider::Outlook}).dump(),
            R"({"success":true,"provider":"outlook"})");
  EXPECT_EQ(to_json_value(Outcome{false, "no", std::nullopt}).dump(), R"({"success":false,"error":"no","provider":null})");
  Todo todo{"s", "d", 3};
  auto written = to_json_value(todo);
  EXPECT_EQ(written.dump(), R"({"sessionId":"s","description":"d","priority":3})");
  auto round = read_json<Todo>(written);
  ASSERT_TRUE(round);
  EXPECT_EQ(round->priority, 3);
  // False, an empty list and an empty string are each left out, so only id remains.
  EXPECT_EQ(to_json_value(Flagged{"f", false, {}, ""}).dump(), R"({"id":"f"})");
  Flagged full{"f", true, {"x"}, "n"};
  EXPECT_EQ(to_json_value(full).dump(), R"({"id":"f","pinned":true,"tags":["x"],"note":"n"})");
  EXPECT_EQ(read_json<Flagged>(to_json_value(Flagged{"f", false, {}, ""})).value().id, "f");
  // A map needs no record description: its keys become the member names.
  std::map<std::string, std::vector<int>> map{{"a", {1, 2}}};
  EXPECT_EQ(to_json_value(map).dump(), R"({"a":[1,2]})");
}

}  // namespace
}  // namespace quorvil::core
