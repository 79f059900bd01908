// Every reader of TOML text takes documents nested up to the bound as the library reads them
// and refuses deeper ones, however they nest, before the library's walks over its tree run out
// of stack on them.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/toml_depth.h"
#include "core/toml_document.h"

namespace quorvil::core {
namespace {

std::string repeated(std::string_view part, std::size_t count) {
  std::string text;
  text.reserve(part.size() * count);
  for (std::size_t i = 0; i < count; ++i) text += part;
  return text;
}

// `depth` parts: a.a.a
std::string dotted(std::size_t depth) { return "a" + repeated(".a", depth - 1); }

// A text whose tables and arrays nest `depth` deep, in each way TOML has of nesting them.
struct Form {
  std::string name;
  std::function<std::string(std::size_t)> text;
};

const std::vector<Form>& forms() {
  static const std::vector<Form> all = {
      {"dotted key", [](std::size_t depth) { return dotted(depth + 1) + " = 1\n"; }},
      {"table header", [](std::size_t depth) { return "[" + dotted(depth) + "]\nx = 1\n"; }},
      {"array of tables", [](std::size_t depth) { return "[[" + dotted(depth - 1) + "]]\nx = 1\n"; }},
      {"header and dotted key", [](std::size_t depth) { return "[a]\n" + dotted(depth) + " = 1\n"; }},
      {"arrays", [](std::size_t depth) { return "a = " + repeated("[", depth) + repeated("]", depth) + "\n"; }},
      {"inline tables with dotted keys",
       [](std::size_t depth) {
         // Each table holds a dotted key whose value is the next table: two levels a time.
         const std::size_t pairs = (depth - 1) / 2;
         return "[a]\nb = " + repeated("{ c.d = ", pairs) + (depth % 2 == 0 ? "{ e = 1 }" : "1") +
                repeated(" }", pairs) + "\n";
       }},
      {"tables in arrays",
       [](std::size_t depth) {
         const std::size_t pairs = (depth - 1) / 2;
         return "[a]\nb = " + repeated("[{ c = ", pairs) + (depth % 2 == 0 ? "[1]" : "1") + repeated(" }]", pairs) +
                "\n";
       }},
  };
  return all;
}

// A reader's answer: the document as the library writes it, or the message it failed with.
using TomlReader = std::function<Result<std::string>(const std::string&)>;

std::string written(const toml::table& table) {
  std::ostringstream out;
  out << table;
  return out.str();
}

TEST(TomlDepth, EveryReaderTakesTheBoundAndRefusesDeeperInEveryForm) {
  const std::vector<std::pair<std::string, TomlReader>> readers = {
      {"parse_toml_bounded",
       [](const std::string& text) -> Result<std::string> {
         try {
           return written(parse_toml_bounded(text));
         } catch (const toml::parse_error& error) {
           return fail(std::string(error.description()));
         }
       }},
      {"TomlDocument",
       [](const std::string& text) -> Result<std::string> {
         auto document = QV_TRY(TomlDocument::parse(text));
         return document.text();
       }},
  };
  for (const auto& form : forms()) {
    for (std::size_t depth : {kTomlMaxDepth, kTomlMaxDepth + 1, std::size_t{100'000}, std::size_t{1'000'000}}) {
      const std::string text = form.text(depth);
      const bool taken = depth <= kTomlMaxDepth;
      for (const auto& [name, read] : readers) {
        SCOPED_TRACE(form.name + " " + std::to_string(depth) + " deep, " + name);
        auto answer = read(text);
        if (taken) {
          ASSERT_TRUE(answer) << answer.error().message;
          if (name == "parse_toml_bounded") EXPECT_EQ(*answer, written(toml::parse(text)));
        } else {
          ASSERT_FALSE(answer);
          EXPECT_TRUE(answer.error().message.starts_with(toml_too_deep_message())) << answer.error().message;
        }
      }
    }
  }
}

TEST(TomlDepth, OnlyStructureCountsAndTheRefusalNamesWhereTheBoundPassed) {
  // Dots and brackets in strings, comments and numbers nest nothing.
  const std::string many = repeated(".[{", 1000);
  for (const std::string& text :
       {"\"" + many + "\" = 1\n", "a = '" + many + "'\n", "a = \"\"\"\n" + many + "\\\"\"\"\n\"\"\"\"\n",
        "a = '''" + many + "''''\n", "# " + many + "\na = 1\n", "a = [" + repeated("1.5, ", 1000) + "2.5]\n",
        "[\"" + many + "\".'" + many + "']\nb.c = \"]\\\"[\"\n",
        "b = [\n  { b = 1 },\n  {},\n  [1, [2]],\n]\n" + dotted(kTomlMaxDepth + 1) + " = 1\n"}) {
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_EQ(written(parse_toml_bounded(text)), written(toml::parse(text)));
  }
  // The line and column of the part that passes the bound.
  try {
    (void)parse_toml_bounded("x = 1\n\n  " + dotted(kTomlMaxDepth + 2) + " = 1\n");
    FAIL() << "taken";
  } catch (const toml::parse_error& error) {
    EXPECT_EQ(error.description(), toml_too_deep_message());
    EXPECT_EQ(error.source().begin.line, 3u);
    EXPECT_EQ(error.source().begin.column, dotted(kTomlMaxDepth + 2).size() + 4);  // the "="
  }
  // Other faults are still the library's to name.
  for (const std::string& text : {"[a\n", "a = [1,\n", "a = \"b\n", "a = {b = 1\n"}) {
    EXPECT_THROW((void)parse_toml_bounded(text), toml::parse_error) << text;
  }
}

}  // namespace
}  // namespace quorvil::core
