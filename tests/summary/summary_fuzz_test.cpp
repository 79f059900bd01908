// Seeded mutations of valid inputs for the summary Markdown parser (its participants-tag
// decoder included) and the two summary file readers: no crash, no sanitizer report, and
// every accepted input reads back the same after writing.
#include <gtest/gtest.h>

#include "core/base64url.h"
#include "summary/markdown_pieces.h"
#include "summary/summary_citations.h"
#include "summary/summary_document.h"
#include "summary/summary_markdown.h"
#include "summary/text_mutator.h"

namespace quorvil::summary {
namespace {

using testing::concatenate;
using testing::Mutator;
using testing::tag;
using testing::transcript;

// Three loops feed mutated copies of valid summary Markdown, citations JSON and document JSON to
// their parsers. A rejected input is passed over; an accepted one is written out and parsed again,
// and the two parsed values must be equal. Comparing values rather than text leaves a writer free
// to choose its own form, so only Markdown without a participants tag must also come back byte for
// byte. The tests share no state beyond this count, as each builds its own mutator from a fixed
// number.
constexpr int kInputsPerTarget = 1500;

TEST(SummaryFuzzTest, MarkdownParser) {
  const auto lines = transcript();
  // The js delimiter is needed because the label "Bo (Guest)" puts a parenthesis right before a
  // quote, which would end a plain raw string.
  const std::string list = "<@participants:" +
                           core::base64url_encode_unpadded(
                               R"({"attendees":["Ana"],"identities":[{"attemptId":"a1","providerSpeakerId":"speaker_0"}],)"
                               R"js("cleanedLabels":{"Bo (Guest)":"Bo","x":null}})js") +
                           ">";
  const std::string seeds[] = {
      "# Meeting Summary\n\n## Participants\n" + list + "\n\n## Decisions\n- " + tag(0) + " agreed with " + tag(2, "Bo") + ".\n",
      "> " + tag(1) + " said\nlazily " + tag(3) + "\n\n| a |\n|---|\n| " + tag(4) + " |\n",
      "Text[^1] `code`\n\n[^1]: " + tag(5) + " [link](http://x) ![i](y)\n",
      "## Participants\n\n" + list,
  };
  Mutator mutator(2025);
  int accepted = 0;
  for (int i = 0; i < kInputsPerTarget; ++i) {
    // The pick and the mutation draw on the same mutator, so adding or reordering seeds changes
    // the inputs tried.
    const std::string text = mutator.mutate(seeds[mutator.pick(std::size(seeds))]);
    auto pieces = parse_summary_markdown_pieces(text, lines);
    if (!pieces) continue;
    ++accepted;
    // The pieces stand for the text (a participants tag in its writer's form) and read again
    // to the same pieces.
    const std::string again = concatenate(*pieces);
    auto reparsed = parse_summary_markdown_pieces(again, lines);
    ASSERT_TRUE(reparsed) << text;
    EXPECT_EQ(*reparsed, *pieces) << text;
    // The check looks at the mutated text, so a tag whose opening a mutation has broken counts as
    // plain text and must come back unchanged.
    if (text.find("<@participants:") == std::string::npos) {
      EXPECT_EQ(again, text);
    }
  }
  // Without this the test would pass even if the parser refused all the inputs.
  EXPECT_GT(accepted, 0);
}

TEST(SummaryFuzzTest, CitationsReader) {
  // The end offset is 2^64 - 1, the largest 64-bit value, and the second item has null passages
  // and an extra key.
  const std::string seed =
      R"({"items":[{"bulletText":"Ship \"v2\"","lineIds":["l1"],"quotes":["q"],"actionItem":true,)"
      R"("passages":[{"lineId":"l1","startUtf16":1,"endUtf16":18446744073709551615,"quote":"é"}]},)"
      R"({"bulletText":"b","lineIds":[],"quotes":[],"passages":null,"x":[{}]}]})";
  Mutator mutator(140);
  for (int i = 0; i < kInputsPerTarget; ++i) {
    const std::string text = mutator.mutate(seed);
    auto items = parse_summary_citations(text);
    if (!items) continue;
    for (const auto& written : {summary_citations_compact(*items), summary_citations_indented(*items)}) {
      ASSERT_TRUE(written) << text;
      auto again = parse_summary_citations(*written);
      ASSERT_TRUE(again) << *written;
      EXPECT_EQ(*again, *items) << text;
    }
  }
}

TEST(SummaryFuzzTest, DocumentReader) {
  const std::string identity = R"({"attemptId":"a1","providerSpeakerId":"speaker_0"})";
  std::string evidence = "[";
  // Gives the 32 numbers 0, 8, up to 31 * 8 = 248, all of which fit in a byte.
  for (int i = 0; i < 32; ++i) evidence += (i ? "," : "") + std::to_string(i * 8);
  evidence += "]";
  const std::string seed =
      R"({"version":1,"revision":18446744073709551615,"sourceEvidence":)" + evidence +
      R"(,"sourceSpeakerRevision":4,"body":[{"kind":"literal","text":"## Participants\n"},)"
      R"({"kind":"participants","list":{"attendees":["Ana"],"identities":[)" + identity +
      R"(],"cleanedLabels":{"a":null}}},{"kind":"speaker","identity":)" + identity +
      R"(,"number":1,"fallback":"Bo"}],"notes":[{"note":{"id":"n","sessionId":"m","content":"c","isEdited":true,)"
      R"("createdAt":"t","updatedAt":"t","extra":[1]},"body":[{"kind":"literal","text":"c"}]}],)"
      R"("citations":[{"noteId":null,"citation":{"bulletText":"b","lineIds":[],"quotes":[]},"body":[]}],"projected":"p"})";
  // If the seed itself were refused, the loop could skip its inputs and prove nothing.
  ASSERT_TRUE(parse_summary_document(seed));
  Mutator mutator(101);
  for (int i = 0; i < kInputsPerTarget; ++i) {
    const std::string text = mutator.mutate(seed);
    auto document = parse_summary_document(text);
    if (!document) continue;
    auto written = serialize_summary_document(*document);
    ASSERT_TRUE(written) << text;
    auto again = parse_summary_document(*written);
    ASSERT_TRUE(again) << *written;
    EXPECT_EQ(*again, *document) << text;
  }
}

}  // namespace
}  // namespace quorvil::summary
