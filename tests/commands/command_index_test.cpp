/*
 * Checks the fixed list of command names against the table that connects those names to handlers.
 * The first tests pin the list itself: its size, its spelling and the modes of some commands. The
 * next ones look up each name in the program's table and report which still lack a handler. The
 * last builds small tables of its own to show which bindings are refused. Adding, renaming or
 * removing a command therefore means changing the numbers here as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <map>
#include <set>
#include <string>

#include "app/program_command_table.h"
#include "commands/command_index.h"
#include "commands/command_table.h"
#include "commands/greet.h"

namespace quorvil::commands {
namespace {

// Duplicates show through the set: 171 asynchronous and 87 other entries make 258, and 258
// distinct names remain, so no name occurs twice.
TEST(CommandIndexTest, HoldsTheWholeCommandSet) {
  std::set<std::string_view> names;
  std::map<std::size_t, int> per_length;
  int asynchronous = 0;
  for (const auto& entry : kCommandIndex) {
    names.insert(entry.name);
    ++per_length[entry.name.size()];
    if (entry.mode == CommandMode::Async) ++asynchronous;
    EXPECT_TRUE(std::all_of(entry.name.begin(), entry.name.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; }))
        << entry.name;
  }
  EXPECT_EQ(names.size(), 258u);
  EXPECT_EQ(asynchronous, 171);
  EXPECT_EQ(static_cast<int>(kCommandIndex.size()) - asynchronous, 87);
  // The map is sorted by length, so its first and last keys are the shortest and longest name
  // lengths.
  EXPECT_EQ(per_length.begin()->first, 5u);
  EXPECT_EQ(per_length.rbegin()->first, 36u);
  // Uses contains because the index operator would add the missing length to the map.
  EXPECT_FALSE(per_length.contains(7));
  // Compares the counts, not the lengths. On a tie max_element returns the first, which here is
  // the shorter length.
  auto busiest = std::max_element(per_length.begin(), per_length.end(),
                                  [](const auto& a, const auto& b) { return a.second < b.second; });
  EXPECT_EQ(busiest->first, 19u);
  EXPECT_EQ(busiest->second, 21);
  EXPECT_EQ(per_length[5], 1);
  EXPECT_EQ(per_length[36], 1);
  EXPECT_TRUE(names.contains("greet"));
  EXPECT_TRUE(names.contains("standalone_settings_recovery_fixture"));
}

TEST(CommandIndexTest, ModesOfCommandsThatFrontEndsDependOn) {
  // These checks are made while compiling, so changing one of these modes stops the build before a
  // test can run.
  static_assert(index_entry("greet")->mode == CommandMode::Inline);
  static_assert(index_entry("set_language")->mode == CommandMode::Sync);
  static_assert(index_entry("start_recording")->mode == CommandMode::Async);
  static_assert(index_entry("exit_app")->mode == CommandMode::Async);
  static_assert(index_entry("get_context_correction_applied")->mode == CommandMode::Inline);
  static_assert(!index_entry("Greet").has_value());
  // The body has no check left at run time, so this marks the pass explicitly.
  SUCCEED();
}

TEST(CommandIndexTest, EveryNameMatchesOnlyInItsExactSpelling) {
  const auto& table = app::command_table();
  for (const auto& entry : kCommandIndex) {
    const auto* found = table.find(entry.name);
    ASSERT_NE(found, nullptr) << entry.name;
    EXPECT_EQ(found->name, entry.name);
    EXPECT_EQ(found->mode, entry.mode);

    std::string name(entry.name);
    std::string upper = name;
    // toupper is undefined for negative values other than EOF, hence the unsigned character.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // Near misses of the name: capitals, a plugin prefix, a space on either side, the last letter
    // dropped and an underscore added.
    for (const auto& variant : {upper, "plugin:" + name, " " + name, name + " ", name.substr(0, name.size() - 1),
                                name + "_"}) {
      const auto* other = table.find(variant);
      // A near miss may happen to be another command's real name, so finding something is allowed
      // as long as it is not this entry.
      EXPECT_TRUE(other == nullptr || other->name != entry.name) << variant;
    }
  }
  EXPECT_EQ(table.find(""), nullptr);
  // In these pairs one name begins with the other, so a lookup that matched only the beginning
  // could return the wrong command.
  EXPECT_EQ(table.find("get_todos")->name, "get_todos");
  EXPECT_EQ(table.find("get_todos_by_session")->name, "get_todos_by_session");
  EXPECT_EQ(table.find("mcp_call_tool")->name, "mcp_call_tool");
  EXPECT_EQ(table.find("mcp_call_tool_json")->name, "mcp_call_tool_json");
}

// Not a check: the list of commands whose handlers this build does not contain yet, by area.
TEST(CommandIndexTest, PrintsTheCommandsNotYetBound) {
  const auto& table = app::command_table();
  // Keyed by the area's number, so the report lists the areas in the order of their values.
  std::map<int, std::vector<std::string_view>> by_area;
  std::size_t count = 0;
  for (const auto& entry : kCommandIndex) {
    // The lookup result is used without a null check, which relies on the table holding each
    // indexed name. The test above asserts exactly that.
    if (table.find(entry.name)->binding) continue;
    by_area[static_cast<int>(entry.area)].push_back(entry.name);
    ++count;
  }
  // The table's own list of unbound commands must agree with the count made here entry by entry.
  EXPECT_EQ(count, table.unbound().size());
  std::string report = std::to_string(count) + " of " + std::to_string(kCommandIndex.size()) + " commands are not bound yet:\n";
  for (const auto& [area, names] : by_area) {
    report += "  " + std::string(area_title(static_cast<CommandArea>(area))) + " (" + std::to_string(names.size()) +
              "):";
    for (auto name : names) report += " " + std::string(name);
    report += "\n";
  }
  std::cout << report;
  // However long the report is, these two commands must have a handler.
  EXPECT_NE(table.find("greet")->binding, nullptr);
  EXPECT_NE(table.find("exit_app")->binding, nullptr);
}

// Building a table fails on the first binding that does not fit. Each set of rows has a single
// fault: a repeated name, a name outside the index, or Sync where the index says Async. greet
// merely serves as a handler with a fitting signature.
TEST(CommandIndexTest, TableRefusesBindingsThatDoNotFitTheIndex) {
  static constexpr std::array<IndexEntry, 2> kIndex{{{"alpha", CommandMode::Sync, CommandArea::Windows},
                                                     {"beta_x", CommandMode::Async, CommandArea::Windows}}};
  static constexpr auto kTwice = rows(bind_as<CommandMode::Sync, "alpha", &greet, "name">(),
                                      bind_as<CommandMode::Sync, "alpha", &greet, "name">());
  static constexpr auto kStray = rows(bind_as<CommandMode::Sync, "gamma", &greet, "name">());
  static constexpr auto kMode = rows(bind_as<CommandMode::Sync, "beta_x", &greet, "name">());
  // Gives the error text, or an empty text when the table was built, so a binding accepted by
  // mistake fails the comparison below.
  auto attempt = [](std::span<const CommandBinding> bound) {
    std::array<std::span<const CommandBinding>, 1> areas{bound};
    auto built = CommandTable::build(kIndex, areas);
    return built ? std::string() : built.error().message;
  };
  EXPECT_EQ(attempt(kTwice), "command alpha is bound twice");
  EXPECT_EQ(attempt(kStray), "command gamma is bound but not in the index");
  EXPECT_EQ(attempt(kMode), "command beta_x is bound with another mode than its index entry");
}

}  // namespace
}  // namespace quorvil::commands
