// The "claw"/"cloud" spellings of attached files' names, and the context correction that
// combines them with the correction notes.
#include <gtest/gtest.h>

#include "vocabulary/file_name_correction.h"

namespace quorvil::vocabulary {
namespace {

// The words come from the last part of each path, after either kind of slash, without the ending
// behind its last dot. "Clawbench_v2.final.pdf" splits into "Clawbench", "v2" and "final", "notes"
// has no ending to lose, and the second "Clawbench" adds nothing.
TEST(FileNameCorrectionTest, WordsOfFileNames) {
  EXPECT_EQ(file_name_keyterms({"/a/Clawbench_v2.final.pdf", "C:\\x\\Über-plan.docx", "notes", "/b/Clawbench.txt"}),
            (std::vector<std::string>{"Clawbench", "v2", "final", "Über", "plan", "notes"}));
}

TEST(FileNameCorrectionTest, ReplacesTheFirstWordKeepingItsCase) {
  EXPECT_EQ(replace_first_word_keeping_case("CLAWS", "claw", "cloud"), "CLOUDS");
  EXPECT_EQ(replace_first_word_keeping_case("cloudy", "cloud", "claw"), "clawy");
  EXPECT_EQ(replace_first_word_keeping_case("Clawclaw", "claw", "cloud"), "Cloudclaw");
  // The match may start inside a word, and its case comes from the matched text: "cLAW" begins
  // small, so "CLOUD" goes in as "cloud".
  EXPECT_EQ(replace_first_word_keeping_case("xcLAW", "claw", "CLOUD"), "xcloud");
  EXPECT_EQ(replace_first_word_keeping_case("bench", "claw", "cloud"), std::nullopt);
}

// Only a whole word is corrected, so "cloudbenches" stays although it begins with the variant of
// "Clawbench".
TEST(FileNameCorrectionTest, CorrectsMisheardFileNameWords) {
  struct Case {
    std::string_view text;
    std::vector<std::string> paths;
    std::string_view corrected;
  };
  const Case cases[] = {
      {"open cloudbench and CLOUDBENCH", {"/m/Clawbench.xlsx"}, "open Clawbench and Clawbench"},
      {"the clawy sky", {"cloudy.txt"}, "the cloudy sky"},
      {"cloudbenches stay", {"Clawbench.pdf"}, "cloudbenches stay"},
      {"nothing to do", {"report.pdf"}, "nothing to do"},
      // Two names giving the same variant: only the first pair counts.
      {"see cloudbench", {"Clawbench.pdf", "CLAWBENCH.md"}, "see Clawbench"},
  };
  for (const auto& c : cases) EXPECT_EQ(correct_file_name_spellings(c.text, c.paths), c.corrected) << c.text;
}

TEST(FileNameCorrectionTest, ContextCorrectionAppliesNotesWithOrWithoutFiles) {
  // The note's spelling is two words, so it leaves "cloudbench" alone; that one needs the attached
  // file's name.
  const std::vector<CorrectionNote> notes = {{"cloud bench", "Cloud Bench", "term", std::nullopt, std::nullopt}};
  EXPECT_EQ(correct_with_file_names_and_notes("the cloud bench run", {}, notes), "the Cloud Bench run");
  EXPECT_EQ(correct_with_file_names_and_notes("cloudbench or cloud bench", {"Clawbench.md"}, notes),
            "Clawbench or Cloud Bench");
}

}  // namespace
}  // namespace quorvil::vocabulary
