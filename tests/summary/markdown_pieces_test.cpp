// Summary Markdown into pieces: every refusal with its message, the edge cases of tags in
// Markdown, and texts that come back byte for byte from their pieces.
#include "summary/markdown_pieces.h"

#include <gtest/gtest.h>

#include <random>

#include "core/base64url.h"
#include "summary/summary_markdown.h"

namespace quorvil::summary {
namespace {

using testing::concatenate;
using testing::kSpeakers;
using testing::tag;
using testing::transcript;

// Encodes whatever JSON it is given without checking it, so tests can build lists that are
// malformed or carry unknown members.
std::string participants(const std::string& json) { return "<@participants:" + core::base64url_encode_unpadded(json) + ">"; }

// A list in the exact form its writer produces, naming a speaker who occurs in the test
// transcript. Both are needed for it to be accepted and to come back unchanged.
const std::string kList = participants(R"({"attendees":["Ana","Bo"],"identities":[{"attemptId":"a1","providerSpeakerId":"speaker_0"}]})");

// "L", "S" or "P" per piece.
std::string shape(const std::vector<Piece>& pieces) {
  std::string out;
  // Two type checks suffice, because a piece that is neither a literal nor a speaker can only be a
  // participants list.
  for (const auto& piece : pieces) out += std::holds_alternative<LiteralPiece>(piece) ? 'L' : std::holds_alternative<SpeakerPiece>(piece) ? 'S' : 'P';
  return out;
}

struct Case {
  std::string name;
  std::string text;
  std::string error;  // empty: accepted
};

// Runs each text through the parser against one transcript. A case names the exact message it
// expects, so it also settles which check wins when a text breaks several rules.
TEST(SummaryMarkdownPiecesTest, RefusalsAndAcceptedPlaces) {
  // The opening "<@speaker:" is 10 characters long and 64 characters of digest follow, which is
  // why the letter case entry cuts out substr(10, 64). The empty wording entry replaces the
  // closing bracket with "|>".
  const std::string t = tag(0);
  const std::string url = "Speaker references cannot occur in URL, email or escaped text";
  const std::string wording = "Invalid unnamed speaker wording";
  const std::string unknown = "Unknown speaker reference in generated summary";
  const std::string outside = "Participant reference outside the Participants section";
  const std::string malformed = "Malformed participant reference";
  const std::string evidence = "Participant reference contains invalid evidence";
  const std::string escaped = "Escaped or malformed speaker reference";
  const std::string prose = "Speaker reference outside plain Markdown prose";
  const Case cases[] = {
      {"incomplete", "Hi <@speaker:abc", "Incomplete speaker reference"},
      {"after a web address", "See https://example.com/" + t, url},
      {"after a path", "files/" + t, url},
      {"after a reverse solidus", "\\" + t, url},
      {"mail address", "mail " + t + "@example.com", url},
      {"glued tags", t + t, url},
      {"www", "www." + t, url},
      {"mailto", "MAILTO:" + t, url},
      {"wording after a space", tag(0, " Bo"), wording},
      {"empty wording", t.substr(0, t.size() - 1) + "|>", wording},
      {"long wording", tag(0, std::string(121, 'b')), wording},
      {"wording with a tab", tag(0, "B\to"), wording},
      {"second bar", tag(0, "B|o"), wording},
      {"wording with <", tag(0, "B<o"), wording},
      {"speaker not in the transcript", speaker_reference_tag({"a1", "speaker_9"}), unknown},
      {"a word in angle brackets", "Hi <@word> there", unknown},
      {"letter case of the digest", "<@speaker:" + std::string(t.substr(10, 64)).replace(0, 1, "F") + ">", unknown},
      {"participants at the end of a line", "## Participants\nWith " + kList, outside},
      {"participants under another heading", "## Decisions\n" + kList, outside},
      {"participants twice", "## Participants\n" + kList + "\n\n## Participants\n" + kList, outside},
      {"participants in a list item", "## Participants\n- " + kList, outside},
      {"participants without a heading", kList, outside},
      {"participants with an unknown member", "## Participants\n" + participants(R"({"attendees":[],"identities":[],"x":1})"), malformed},
      {"participants without identities", "## Participants\n" + participants(R"({"attendees":[]})"), malformed},
      {"participants padded", "## Participants\n<@participants:" + core::base64url_encode_unpadded(R"({"attendees":[],"identities":[]} )") + "=>", malformed},
      {"participants not JSON", "## Participants\n" + participants("{"), malformed},
      {"participants too deep", "## Participants\n" + participants(R"({"attendees":[],"identities":[],"cleanedLabels":)" + std::string(200, '[') + std::string(200, ']') + "}"), malformed},
      {"participants with a stranger", "## Participants\n" + participants(R"({"attendees":[],"identities":[{"attemptId":"zz","providerSpeakerId":"1"}]})"), evidence},
      {"blank attendee", "## Participants\n" + participants(R"({"attendees":["   "],"identities":[]})"), evidence},
      {"uncleaned replacement", "## Participants\n" + participants(R"({"attendees":[],"identities":[],"cleanedLabels":{"x":"Ana, video is on"}})"), evidence},
      {"escaped with an entity", "Hi &lt;@speaker:" + std::string(64, 'a') + ">", escaped},
      {"escaped with a numeric entity", "Hi &#60;@speaker:" + std::string(64, 'a') + "> and " + t, escaped},
      {"marker in plain text", "Write @speaker: here and " + t, escaped},
      {"marker in a wording", tag(0, "Bo @speaker: x"), escaped},
      {"inline code", "Use `" + t + "` here", prose},
      {"code span around a tag", "`x " + t + " y`", prose},
      {"fenced code", "```\n" + t + "\n```", prose},
      {"indented code", "Intro\n\n    " + t + "\n", prose},
      {"link text glued to its address", "[" + t + "](https://example.com)", url},
      {"link text", "[the " + t + " notes](https://example.com)", prose},
      {"link destination", "[x](" + t + ")", prose},
      {"image text", "![" + t + "](a.png)", prose},
      {"HTML far away", t + " said\n\n<div>x</div>\n", prose},
      {"inline HTML", t + " said <b>x</b>", prose},
      {"in angle brackets", "<" + t + ">", prose},
      {"after an angle bracket", "<" + t, ""},
      {"link reference title", "[r]: http://x \"" + t + "\"\n", prose},
      // Accepted.
      {"heading", "# " + t + " spoke", ""},
      {"list item", "- " + t + " agreed\n- more", ""},
      {"nested list", "- a\n  - b\n    - " + t + " c\n", ""},
      {"block quote", "> " + t + " said", ""},
      {"nested quote in a list", "- > > " + t + " said", ""},
      {"lazy continuation", "> first line\n" + t + " lazily continued", ""},
      {"lazy continuation in a list", "- item\n" + t + " continued", ""},
      {"table cell", "| a | b |\n|---|---|\n| " + t + " | x |\n", ""},
      {"footnote", "Text[^1]\n\n[^1]: " + t + " said so\n", ""},
      {"emphasis", "**" + t + "** and _" + t + "_", ""},
      {"strikethrough and task", "- [ ] ~~" + t + "~~ to do", ""},
      {"parentheses", "(" + t + ")", ""},
      {"possessive", t + "'s idea", ""},
      {"glued to letters", "x" + t + "y", ""},
      {"wording", "Ask " + tag(1, "the host") + ".", ""},
      {"participants two blank lines down", "## Participants\n\n\n" + kList + "\n", ""},
      {"participants under the German heading", "# Meeting Summary\n\n## Teilnehmende\r\n  " + kList + "  \r\n\n## Decisions\n- " + t, ""},
      {"HTML without references", "<div>free</div> @ <", ""},
  };
  const auto lines = transcript();
  for (const auto& c : cases) {
    auto pieces = parse_summary_markdown_pieces(c.text, lines);
    if (c.error.empty()) {
      ASSERT_TRUE(pieces) << c.name << ": " << pieces.error().message;
      // Acceptance alone is not enough: the pieces have to add up to the input, including line
      // endings such as the "\r\n" in the German case.
      EXPECT_EQ(concatenate(*pieces), c.text) << c.name;
    } else {
      // Stops here if the text was accepted, since there would be no error to read a message from.
      ASSERT_FALSE(pieces) << c.name;
      EXPECT_EQ(pieces.error().message, c.error) << c.name;
    }
  }
}

TEST(SummaryMarkdownPiecesTest, PieceShapesAndNumbers) {
  const auto lines = transcript();
  auto parse = [&](const std::string& text) { return parse_summary_markdown_pieces(text, lines).value(); };
  // Empty text gives one empty literal and not an empty list, so code that reads the first piece
  // needs no special case.
  EXPECT_EQ(shape(parse("")), "L");
  EXPECT_EQ(std::get<LiteralPiece>(parse("")[0]).text, "");
  EXPECT_EQ(shape(parse(tag(0))), "LSL");
  // References are always separated by a literal, here just the space. Two tags therefore give
  // five pieces, and n tags give 2n + 1.
  auto two = parse(tag(0) + " " + tag(2));
  EXPECT_EQ(shape(two), "LSLSL");
  EXPECT_EQ(std::get<LiteralPiece>(two[2]).text, " ");
  // speaker_0, speaker_, speaker_+2, speaker_-1, speaker_07, speaker_x, voice:1
  const std::uint64_t numbers[] = {1, 2, 3, 4, 8, 6, 7};
  // A speaker id that ends in plain digits is numbered one above them: speaker_07 gives 8, though
  // it is fifth in the list. Ids without such a number, such as speaker_x and voice:1, fall back
  // to their place counted from one, which gives 6 and 7.
  for (std::size_t i = 0; i < kSpeakers.size(); ++i) {
    const auto pieces = parse("Hi " + tag(i));
    EXPECT_EQ(std::get<SpeakerPiece>(pieces[1]).number, numbers[i]) << kSpeakers[i].provider_speaker_id;
    EXPECT_EQ(std::get<SpeakerPiece>(pieces[1]).identity, kSpeakers[i]);
  }
  const auto named = parse("Hi " + tag(1, "Bo"));
  // The wording after the bar in a tag is kept separately from the identity, so the same speaker
  // can be worded differently at each mention.
  EXPECT_EQ(std::get<SpeakerPiece>(named[1]).fallback, "Bo");
  const auto list = parse("## Participants\n" + kList);
  ASSERT_EQ(shape(list), "LPL");
  EXPECT_EQ(std::get<ParticipantsPiece>(list[1]).list.attendees, (std::vector<std::string>{"Ana", "Bo"}));
  // A participants list with no identities needs no speaker in the transcript.
  EXPECT_TRUE(parse_summary_markdown_pieces("## Participants\n" + participants(R"({"attendees":[" Ana"],"identities":[]})"), {}));
  // A list written in another member order comes back in its writer's form.
  const std::string reordered = participants(
      R"({"identities":[{"attemptId":"a1","providerSpeakerId":"speaker_0"},{"attemptId":"a1","providerSpeakerId":"speaker_0"}], "attendees":["Ana","Bo"]})");
  // The repeated identity is merged into one and the members return to the writer's order. Only
  // lists already in that form come back byte for byte.
  EXPECT_EQ(concatenate(parse("## Participants\n" + reordered)), "## Participants\n" + kList);
}

TEST(SummaryMarkdownPiecesTest, SizeAndCountLimits) {
  const auto lines = transcript();
  // The limit itself is allowed and one byte more is refused, so the comparison must not be
  // changed to include equality.
  EXPECT_TRUE(parse_summary_markdown_pieces(std::string(kMaxSummaryBytes, 'a'), lines));
  EXPECT_EQ(parse_summary_markdown_pieces(std::string(kMaxSummaryBytes + 1, 'a'), lines).error().message,
            "Summary is too large");
  std::string many;
  // The space after each tag is required, since tags that touch are refused for another reason. It
  // also lets one more tag be appended below without sticking to the last.
  for (int i = 0; i < 10001; ++i) many += tag(static_cast<std::size_t>(i) % kSpeakers.size()) + " ";
  auto accepted = parse_summary_markdown_pieces(many, lines);
  ASSERT_TRUE(accepted) << accepted.error().message;
  // 10001 tags with a literal before, between and after them make 2 * 10001 + 1 = 20003 pieces.
  // The next tag is the first one too many.
  EXPECT_EQ(accepted->size(), 20003u);
  EXPECT_EQ(parse_summary_markdown_pieces(many + tag(0), lines).error().message, "Too many speaker references");
}

// Paragraphs, lists, quotes and tables of words and tags, each tag standing alone.
std::string generated_text(std::mt19937& random) {
  // Words and line starts are limited to forms in which a tag is allowed. Code, links or HTML here
  // would make the parser refuse the text, and the test expects every text to be accepted.
  static const char* kWords[] = {"we", "agreed", "**on**", "_the_", "plan", "über", "日本", "(soon)", "x's", "a-b"};
  static const char* kStarts[] = {"", "- ", "1. ", "> ", "## ", "- [ ] ", "  - "};
  std::string text;
  const bool with_list = random() % 3 == 0;
  // Added at most once and before everything else, because a second list, or one away from its
  // heading, is refused.
  if (with_list) text += "## Participants\n" + kList + "\n\n";
  for (int line = 0, lines = static_cast<int>(random() % 12); line < lines; ++line) {
    if (random() % 7 == 0) {
      // The blank line at the end closes the table; otherwise the next generated line could be
      // taken for another row.
      text += "| a | b |\n|---|---|\n| " + tag(random() % kSpeakers.size()) + " | x |\n\n";
      continue;
    }
    // The word count may be zero, so a line can consist of a bare marker such as "- " or "## ".
    text += kStarts[random() % std::size(kStarts)];
    for (int word = 0, words = static_cast<int>(random() % 8); word < words; ++word) {
      // Keeps tags apart from each other, as two in direct contact would be refused.
      if (word > 0) text += ' ';
      if (random() % 3 == 0) {
        text += tag(random() % kSpeakers.size(), random() % 4 == 0 ? "the host" : "");
      } else {
        text += kWords[random() % std::size(kWords)];
      }
    }
    // A single line break lets the next line continue the paragraph, quote or list item above it,
    // while a double one starts a new block.
    text += random() % 2 ? "\n" : "\n\n";
  }
  return text;
}

TEST(SummaryMarkdownPiecesTest, GeneratedTextsComeBackByteForByte) {
  std::mt19937 random(110);
  const auto lines = transcript();
  for (int round = 0; round < 300; ++round) {
    const std::string text = generated_text(random);
    auto pieces = parse_summary_markdown_pieces(text, lines);
    // Prints the generated text on failure, as the round number alone would not show which input
    // was refused.
    ASSERT_TRUE(pieces) << text << "\n" << pieces.error().message;
    EXPECT_EQ(concatenate(*pieces), text);
  }
}

}  // namespace
}  // namespace quorvil::summary
