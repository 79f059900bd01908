/*
 * Tests reading, setting, taking, listing and clearing the process environment, first on one
 * thread and then with readers racing a writer. The environment is shared by the whole process, so
 * each test has to leave it as it was found. Most work on one test name; the clearing test saves
 * and restores everything.
 */
#include "core/environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped_env.h"

namespace quorvil::core {
namespace {

constexpr const char* kName = "QUORVIL_ENVIRONMENT_TEST";

// Looks for the whole "name=value" text, so a right name with a wrong value does not count.
bool listed(const std::string& entry) {
  const auto entries = environment_entries();
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

TEST(EnvironmentTest, ReadsSetsTakesAndRemoves) {
  testing::ScopedEnv scope(kName, std::nullopt);
  EXPECT_EQ(environment_variable(kName), std::nullopt);
  EXPECT_EQ(take_environment_variable(kName), std::nullopt);

  // An empty value is set, not absent.
  for (const std::string value : {"", "a=b c", "\xC3\xA9"}) {
    ASSERT_TRUE(set_environment_variable(kName, value));
    EXPECT_EQ(environment_variable(kName), value);
    EXPECT_TRUE(listed(std::string(kName) + "=" + value));
  }

  // Taking returns the value and removes the variable in one call, as the next two checks show.
  EXPECT_EQ(take_environment_variable(kName), "\xC3\xA9");
  EXPECT_EQ(environment_variable(kName), std::nullopt);
  EXPECT_FALSE(listed(std::string(kName) + "=\xC3\xA9"));

  ASSERT_TRUE(set_environment_variable(kName, "again"));
  ASSERT_TRUE(set_environment_variable(kName, std::nullopt));
  EXPECT_EQ(environment_variable(kName), std::nullopt);
}

// An equals sign separates name from value in an entry, so a name containing one could not be told
// apart; setting and removing both report failure.
TEST(EnvironmentTest, RefusedNamesAreReported) {
  for (const std::string name : {"", "A=B"}) {
    EXPECT_FALSE(set_environment_variable(name, "1")) << name;
    EXPECT_FALSE(set_environment_variable(name, std::nullopt)) << name;
  }
}

TEST(EnvironmentTest, ClearingRemovesEveryVariable) {
  const auto saved = environment_entries();
  ASSERT_TRUE(set_environment_variable(kName, "1"));

  // Results are kept in locals and checked only after the restore, so the expectations run with
  // the environment back in place.
  const bool cleared = clear_environment();
  const auto left = environment_entries();
  const auto value = environment_variable(kName);
  for (const std::string& entry : saved) {
    // Splits at the first equals sign, because a value may contain more: "A=b=c" gives the name A
    // and the value "b=c".
    const auto equals = entry.find('=');
    if (equals != std::string::npos) set_environment_variable(entry.substr(0, equals), entry.substr(equals + 1));
  }
  set_environment_variable(kName, std::nullopt);

  EXPECT_TRUE(cleared);
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(value, std::nullopt);
  EXPECT_EQ(environment_entries().size(), saved.size());
}

// Readers on other threads see either value or none while one thread keeps changing it and
// growing the table, never a torn or freed entry.
TEST(EnvironmentTest, ReadersOnOtherThreadsSeeWholeValues) {
  testing::ScopedEnv scope(kName, std::nullopt);
  // Each value repeats a single letter at its own length, so a mixture or a cut-off copy equals
  // neither.
  const std::string first(64, 'a');
  const std::string second(200, 'b');
  constexpr int kChanges = 2000;
  std::atomic<bool> writing{true};
  std::atomic<int> torn{0};

  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    // The index is captured by value because the loop changes it. Reader 0 scans the full list,
    // the other two look up the one name.
    readers.emplace_back([&, i] {
      while (writing.load()) {
        if (i == 0) {
          for (const std::string& entry : environment_entries()) {
            if (entry.starts_with(std::string(kName) + "=") && entry != std::string(kName) + "=" + first &&
                entry != std::string(kName) + "=" + second) {
              ++torn;
            }
          }
        } else if (const auto value = environment_variable(kName); value && *value != first && *value != second) {
          ++torn;
        }
      }
    });
  }
  for (int change = 0; change < kChanges; ++change) {
    const std::string other = std::string(kName) + "_" + std::to_string(change % 50);
    // Changes 0, 1 and 2 set the second value, set the first and remove the variable, then the
    // cycle repeats.
    set_environment_variable(kName, change % 3 == 2 ? std::nullopt : std::optional(change % 3 ? first : second));
    set_environment_variable(other, change % 2 ? std::optional<std::string>("x") : std::nullopt);
  }
  writing = false;
  // The readers use locals of this test by reference, so they must be joined before it returns.
  for (auto& reader : readers) reader.join();
  for (int i = 0; i < 50; ++i) set_environment_variable(std::string(kName) + "_" + std::to_string(i), std::nullopt);

  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace quorvil::core
