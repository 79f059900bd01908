/*
 * Checks two text rules for meeting titles: which names count as placeholders, and how a suggested
 * title is cleaned. The two meet where a suggestion such as "Untitled." becomes a placeholder
 * after cleaning and is then dropped.
 */
#include "sessions/session_titles.h"

#include <gtest/gtest.h>

namespace quorvil::sessions {
namespace {

// A bare "untitled" matches in any case, but the prefix in "Meeting Untitled" does not match in
// lower case. Dates must exist, so February 30 is an ordinary name.
TEST(SessionTitlesTest, PlaceholderNames) {
  struct Case {
    const char* name;
    bool placeholder;
  };
  for (const auto& c : std::vector<Case>{
           {"untitled", true},
           {"UNTITLED", true},
           {"Meeting Untitled", true},
           {"Session  untitled ", true},
           {"untitled session", true},
           {"2025-03-04 10:15", true},
           {"Meeting 2025-03-04 10:15", true},
           {"2025-02-30 10:15", false},
           {"2025-03-04 10:15:00", false},
           {"meeting untitled", false},
           {"Untitled draft", false},
           {"Weekly sync", false},
       }) {
    EXPECT_EQ(is_placeholder_session_name(c.name), c.placeholder) << c.name;
  }
}

TEST(SessionTitlesTest, CleaningSuggestedTitles) {
  struct Case {
    std::string text;
    std::optional<std::string> title;
  };
  // The first 60 characters end with "teams" and their last space is at index 54, which leaves 54
  // characters, up to "mobile".
  const std::string long_words = "Quarterly planning review with the platform and mobile teams about the roadmap";
  const std::string no_space(70, 'x');
  // The space is at index 5; cutting there would leave just "Short".
  const std::string early_space = "Short " + std::string(70, 'y');
  for (const auto& c : std::vector<Case>{
           {"  \"Weekly sync.\"  ", "Weekly sync"},
           {"## Budget review!?", "Budget review"},
           {"`Roadmap`", "Roadmap"},
           {"Line one\n\n   line two  \n", "Line one line two"},
           {"会议纪要。", "会议纪要"},
           {"Kick-off：", "Kick-off"},
           {"   \n \"\" ", std::nullopt},
           {"Untitled.", std::nullopt},
           {"2025-03-04 10:15", std::nullopt},
           // The last space within the first 60 characters is at 58: cut there.
           {long_words, "Quarterly planning review with the platform and mobile"},
           {no_space, std::string(60, 'x')},
           // The only space is before position 32: cut after 60 characters.
           {early_space, early_space.substr(0, 60)},
       }) {
    EXPECT_EQ(clean_suggested_session_title(c.text), c.title) << c.text;
  }
}

}  // namespace
}  // namespace quorvil::sessions
