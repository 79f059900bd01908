// The tagged source of a stored summary document: what the parser reads back to the same body.
#include "summary/summary_source.h"

#include <gtest/gtest.h>

#include "summary/citation_meeting.h"
#include "summary/markdown_pieces.h"
#include "summary/summary_document_loader.h"

namespace quorvil::summary {
namespace {

using testing::kCitedBo;
using testing::kCitedLee;

class SummarySourceTest : public testing::CitationMeetingTest {};

TEST_F(SummarySourceTest, TheSourceOfADocumentIsTheMarkdownItWasMadeFrom) {
  // A meeting without a document is a successful empty answer, not an error.
  EXPECT_EQ(summary_document_source(root(), "m1").value(), std::nullopt);

  ParticipantList list;
  list.attendees = {"Jon"};
  list.identities = {kCitedLee, kCitedBo};
  std::string bo = speaker_reference_tag(kCitedBo);
  // Puts the label before the tag's last character, so the text holds one speaker tag with a label
  // and one without.
  bo.insert(bo.size() - 1, "|Bo");
  const std::string markdown = "## Participants\n" + participants_reference_tag(list) + "\n\n## Decisions\n- " +
                               speaker_reference_tag(kCitedLee) + " and " + bo + " agreed.\n";
  ASSERT_TRUE(create_summary_document(root(), "m1", markdown, {}, m_names, m_lines));
  // The match is exact, down to the final newline.
  EXPECT_EQ(summary_document_source(root(), "m1").value(), markdown);
  const Document document = load_summary_document(root(), "m1").value().value();
  // Checks the way back as well: pieces written as source must parse into equal pieces, or a
  // stored body would change when it is read again.
  EXPECT_EQ(parse_summary_markdown_pieces(summary_pieces_source(document.body), m_lines).value(), document.body);
}

}  // namespace
}  // namespace quorvil::summary
