// One transcript line as the models read it, and the whole transcript built from those lines.
#include <gtest/gtest.h>

#include "summary/transcript_prompt.h"

namespace quorvil::summary {
namespace {

storage::TranscriptLine spoken(std::optional<std::string> speaker, std::string text) {
  storage::TranscriptLine line;
  line.speaker = std::move(speaker);
  line.text = std::move(text);
  return line;
}

TEST(TranscriptPromptTest, EachLineIsTrimmedAndCarriesItsSpeaker) {
  struct Case {
    storage::TranscriptLine line;
    std::optional<std::string> expected;
  };
  // Only the text is trimmed; the speaker goes between the brackets as it stands, spaces included.
  // A line with blank text gives no value at all, even when it has a speaker.
  const Case cases[] = {
      {spoken("Ana", "  hello there \t"), "[Ana] hello there"},
      {spoken(" Bo ", "yes"), "[ Bo ] yes"},
      {spoken(std::nullopt, "\u3000no speaker\u00a0"), "no speaker"},
      {spoken("Ana", "   "), std::nullopt},
      {spoken(std::nullopt, ""), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(render_transcript_line(c.line), c.expected) << c.line.text;
  // Bo's blank line leaves no empty line behind, and the newline stands between rendered lines
  // only, not after the last.
  EXPECT_EQ(render_transcript_for_prompt({spoken("Ana", " a "), spoken("Bo", " "), spoken(std::nullopt, "b")}),
            "[Ana] a\nb");
}

}  // namespace
}  // namespace quorvil::summary
