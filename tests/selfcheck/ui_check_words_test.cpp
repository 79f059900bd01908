#include "selfcheck/ui_check_words.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvil::selfcheck {
namespace {

TEST(UiCheckWordsTest, CaseWordsAreMatchedExactly) {
  struct Case {
    std::string word;
    std::optional<std::pair<bool, UiCheckCase>> parsed;
  };
  const Case cases[] = {
      {"recording-system", std::pair{false, UiCheckCase::RecordingSystem}},
      {"recording-ui-readback", std::pair{true, UiCheckCase::RecordingUi}},
      {"recording-ui-system-readback", std::pair{true, UiCheckCase::RecordingUiSystem}},
      {"settings-recovery", std::pair{false, UiCheckCase::SettingsRecovery}},
      {"session-workflows-readback", std::pair{true, UiCheckCase::SessionWorkflows}},
      {"readback", std::nullopt},
      {"Readback", std::nullopt},
      {"native_import", std::nullopt},
      {"native-import", std::nullopt},
      {"recording-ui ", std::nullopt},
      {"Recording-ui", std::nullopt},
      {"recording-ui-readback-readback", std::nullopt},
      {"-readback", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ui_check_case(c.word), c.parsed) << "'" << c.word << "'";
  for (std::size_t i = 0; i < kUiCheckCaseNames.size(); ++i) {
    auto which = static_cast<UiCheckCase>(i);
    EXPECT_EQ(parse_ui_check_case(ui_check_case_name(which)), std::pair(false, which));
  }
  EXPECT_EQ(static_cast<int>(parse_ui_check_case("recording-ui-system")->second), 7);
  EXPECT_EQ(static_cast<int>(parse_ui_check_case("settings-recovery")->second), 14);

  // The state keeps a case by its number.
  EXPECT_EQ(ui_check_case_of(0), UiCheckCase::RecordingSystem);
  EXPECT_EQ(ui_check_case_of(14), UiCheckCase::SettingsRecovery);
  for (std::optional<int> outside : {std::optional<int>(), std::optional(-1), std::optional(15)}) {
    EXPECT_EQ(ui_check_case_of(outside), std::nullopt);
  }
}

TEST(UiCheckWordsTest, TheCancelTextCountsFromOneToAThousand) {
  const std::string text = build_ui_cancel_text();
  EXPECT_TRUE(text.starts_with("QUORVILUICANCEL001 QUORVILUICANCEL002 "));
  EXPECT_NE(text.find(" QUORVILUICANCEL099 QUORVILUICANCEL100 "), std::string::npos);
  EXPECT_TRUE(text.ends_with(" QUORVILUICANCEL999 QUORVILUICANCEL1000"));
  EXPECT_EQ(std::count(text.begin(), text.end(), ' '), 999);
  EXPECT_EQ(text.size(), 999 * 18 + 19 + 999);
}

TEST(UiCheckWordsTest, ThePlanBlockIsOneSortedCompactAdd) {
  EXPECT_EQ(ui_edit_instruction().size(), 309u);
  auto block = build_ui_plan_block();
  ASSERT_TRUE(block);
  EXPECT_EQ(*block,
            "```todo_ops\n"
            R"([{"description":"First read the supplied working copy of the attached text file, then replace its )"
            R"(complete contents with QUORVILUIEDITED42. Use only read and file-mutation tools; do not edit the )"
            R"(original attachment, use shell or network tools, or modify any other file. Do not execute before the )"
            R"(user clicks Approve & Execute.","group":"F1","op":"add","taskType":"general"}])"
            "\n```");
}

}  // namespace
}  // namespace quorvil::selfcheck
