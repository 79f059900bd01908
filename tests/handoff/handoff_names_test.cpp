// The naming rules of a hand-off, each as a table of inputs and what they become.
#include <gtest/gtest.h>

#include "handoff/handoff_names.h"

namespace quorvil::handoff {
namespace {

// Checks the naming functions of a hand-off one by one: folder titles, speaker labels, file names
// and meeting ids. The functions are called directly with plain strings, with no stored meeting,
// and each loop names the failing input. The title table also fixes the order of steps: 59 letters
// and a blank fill the 60 characters, and the blank is still trimmed, so the cut comes before the
// last trim.
TEST(HandoffNamesTest, FolderTitlesReplaceReservedCharactersAndTrimBlanksAndDots) {
  const std::string long_name(200, 'a');
  const std::pair<std::string, std::string> cases[] = {
      {"  ..report: Q3/Q4?  ", "report_ Q3_Q4_"},
      {"...", "Meeting"},
      {"", "Meeting"},
      {long_name, std::string(60, 'a')},
      {std::string(59, 'b') + " cut here", std::string(59, 'b')},
      {"Tab\there \x7f and \xc2\x85", "Tab_here _ and _"},
      {"Ünïcode \"q\" <x>|*\\", "Ünïcode _q_ _x____"},
  };
  for (const auto& [name, title] : cases) EXPECT_EQ(handoff_folder_title(name), title) << name;
}

TEST(HandoffNamesTest, SpeakerLabelsNumberPlaceholdersFromOne) {
  // The number must fit in 32 bits, but adding one may go past them: speaker_4294967295 becomes
  // "Speaker 4294967296", while the next higher number is returned as it came. A blank or absent
  // name becomes plain "Speaker".
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"speaker_3", "Speaker 4"}, {" speaker_+0 ", "Speaker 1"}, {"speaker_4294967295", "Speaker 4294967296"},
      {"speaker_4294967296", "speaker_4294967296"}, {"speaker_x", "speaker_x"}, {"speaker_", "speaker_"},
      {"speaker_-1", "speaker_-1"}, {"Alice", "Alice"}, {"  ", "Speaker"}, {std::nullopt, "Speaker"},
  };
  for (const auto& [speaker, label] : cases) EXPECT_EQ(speaker_display_label(speaker), label) << speaker.value_or("(none)");
}

TEST(HandoffNamesTest, FileNamesAreTheLastPieceBetweenEitherSeparator) {
  // Separators at the end are passed over, so "docs/sub/" gives "sub"; a path with nothing else in
  // it falls back to "file".
  const std::pair<std::string, std::string> cases[] = {
      {"/home/ada/budget.xlsx", "budget.xlsx"}, {"C:\\docs\\plan.docx", "plan.docx"}, {"docs/sub/", "sub"},
      {"bare.txt", "bare.txt"}, {"", "file"}, {"/\\//", "file"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(handoff_file_name(path), name) << path;
  // The first 16 characters of the path's id go in front of the name, which keeps files of the
  // same name from different folders apart.
  EXPECT_EQ(package_file_name("/home/ada/budget.xlsx"),
            "files/" + attached_file_id("/home/ada/budget.xlsx").substr(0, 16) + "-budget.xlsx");
  EXPECT_EQ(attached_file_id("report.pdf").size(), 64u);
}

TEST(HandoffNamesTest, MeetingIdsThatCouldLeaveTheAccountFolderAreRefused) {
  for (const std::string id : {"", ".", "..", "a/b", "a:b", "a\\b"}) {
    const auto checked = validate_meeting_id(id);
    ASSERT_FALSE(checked) << id;
    EXPECT_EQ(checked.error().message, "Invalid meeting identifier");
  }
  // Dots are refused only as the exact names "." and "..", so three dots or a leading dot still
  // pass.
  for (const std::string id : {"2026-03-04_10-00-00_budget", "...", ".hidden"}) EXPECT_TRUE(validate_meeting_id(id)) << id;
}

}  // namespace
}  // namespace quorvil::handoff
