// The overview paragraph a summary may open with, as a visual report shows it under its title.
#include <gtest/gtest.h>

#include "templates/meeting_overview.h"

namespace quorvil::templates {
namespace {

// Runs extract_meeting_overview over a table of summaries and compares the HTML paragraph it
// returns, or checks that it returns none. A title line and a participants section may come first;
// after them the text must open with a bold label followed by a colon. The label goes into a
// strong element, and the rest is stripped of Markdown and escaped for HTML.
TEST(MeetingOverviewTest, FindsTheBoldLabelParagraphAfterTitleAndParticipants) {
  struct Case {
    std::string_view name;
    std::string_view summary;
    // No value means that the summary must yield no overview.
    std::optional<std::string_view> overview;
  };
  // In the first case the title and the participants are skipped, the stars and the link target
  // are dropped, "Second line" is joined on with a space, and the empty line ends the paragraph
  // before "## More".
  const Case cases[] = {
      {"title, participants, topic",
       "# Weekly sync\n\n## Participants\n- Ana, Bo\n\n**Topic**: Budget for *Q3* and [hiring](x).\nSecond line\n\n## More",
       R"(<p class="meeting-overview"><strong>Topic</strong>: Budget for Q3 and hiring. Second line</p>)"},
      {"participants heading first, no title", "## Participants\n- Ana\n**Topic**: Budget",
       R"(<p class="meeting-overview"><strong>Topic</strong>: Budget</p>)"},
      {"another language's participants heading", "# Titel\n## Teilnehmende\n- Ana\n**Thema**: Budget",
       R"(<p class="meeting-overview"><strong>Thema</strong>: Budget</p>)"},
      {"byte order marks and CR LF", "\xEF\xBB\xBF\xEF\xBB\xBF# T\r\n**Topic**  : Budget\r\n",
       R"(<p class="meeting-overview"><strong>Topic</strong>: Budget</p>)"},
      {"full-width colon", "# 周会\n**主题**：预算 & <b>人员</b>",
       "<p class=\"meeting-overview\"><strong>主题</strong>：预算 &amp; &lt;b&gt;人员&lt;/b&gt;</p>"},
      {"stops at a heading line", "**Topic**: Budget\n# Next\nmore",
       R"(<p class="meeting-overview"><strong>Topic</strong>: Budget</p>)"},
      {"label escaped, untrimmed", "**<Topic> **: x", R"(<p class="meeting-overview"><strong>&lt;Topic&gt; </strong>: x</p>)"},
      {"colon inside the bold label", "# T\n**Topic:** Budget", std::nullopt},
      {"blank label", "**  **: Budget", std::nullopt},
      {"nothing after the colon", "**Topic**:   ", std::nullopt},
      {"only markup after the colon", "**Topic**: [](x)", std::nullopt},
      {"no bold opening", "# T\nTopic: Budget", std::nullopt},
      {"two title lines: the second is read", "# A\n# B\n**Topic**: x", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = extract_meeting_overview(c.summary);
    if (c.overview) {
      // Has to be fatal, since the next line reads the optional; it therefore also ends the
      // remaining cases.
      ASSERT_TRUE(found) << c.name;
      EXPECT_EQ(*found, *c.overview) << c.name;
    } else {
      EXPECT_FALSE(found) << c.name << ": " << found.value_or("");
    }
  }
}

}  // namespace
}  // namespace quorvil::templates
