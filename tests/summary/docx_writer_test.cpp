/*
 * Converts Markdown with markdown_to_docx and compares the XML inside the package with strings
 * written out in full. Most tests go through body_of, which unpacks the document body, and build
 * their expectation with para, the XML of a single plain run. Links, tables and the fixed parts
 * need more than the body and look at the relationships, the structure and the exact sizes. The
 * last test leaves fixed expectations behind: it writes a batch of random documents to a temporary
 * folder and has them all opened by a checker.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/zip_archive.h"
#include "summary/docx_markdown.h"
#include "summary/docx_package.h"
#include "support/docx_probe.h"
#include "support/temp_dir.h"

namespace quorvil::summary {
namespace {

using ::quorvil::testing::docx_body;
using ::quorvil::testing::docx_part;

// A paragraph of one unformatted run, with an optional style.
std::string para(std::string_view text, std::string_view style = {}) {
  // The text goes in unescaped, so callers pass it already in XML form, such as "&gt; quote" for a
  // line that begins with ">".
  std::string out = "<w:p>";
  if (!style.empty()) out += "<w:pPr><w:pStyle w:val=\"" + std::string(style) + "\"/></w:pPr>";
  // Without the preserve attribute a reader may strip the spaces at the ends of a run, and
  // neighbouring runs would then stick together.
  return out + "<w:r><w:t xml:space=\"preserve\">" + std::string(text) + "</w:t></w:r></w:p>";
}

// A failed conversion is recorded here and gives an empty string, so the caller's comparison fails
// as well instead of reading a missing package. A fatal assertion is not possible in a function
// that returns a value.
std::string body_of(std::string_view markdown) {
  auto package = markdown_to_docx(markdown);
  EXPECT_TRUE(package) << package.error().message;
  return package ? docx_body(*package) : std::string();
}

struct LineCase {
  std::string markdown;
  std::string body;
};

// Levels three to six share Heading3, while seven hashes or a hash without a following space stay
// text. Lines made only of rule characters disappear, even mixed as in "_*-_", but "- - -" is read
// as a bullet with the text "- -". A document with nothing left still gets one empty paragraph.
TEST(DocxWriterTest, LinesBecomeHeadingsBulletsNumberedItemsAndParagraphs) {
  // Item numbers are written back from their value, so "007." gives "7." and "+3." gives "3.". A
  // minus sign or 4294967296, one more than 32 unsigned bits can hold, leaves the line as it was
  // typed. In the last case the entity is decoded and then escaped again, and each inline tag or
  // entity forms a run of its own.
  const std::vector<LineCase> cases = {
      {"", "<w:p/>"},
      {"\n  \n\t\n", "<w:p/>"},
      {"# Title", para("Title", "Heading1")},
      {"## Part  ", para("Part", "Heading2")},
      {"### Three\n###### Six", para("Three", "Heading3") + para("Six", "Heading3")},
      {"####### Seven", para("####### Seven")},
      {"#Tight", para("#Tight")},
      {"#", para("#")},
      {"#   ", para("#")},
      {"---\n***\n_*-_", "<w:p/>"},
      {"- - -", para("\u2022 - -")},
      {"  - indented\n* star", para("\u2022 indented") + para("\u2022 star")},
      {"+ plus", para("+ plus")},
      {"007. seven\n+3. three", para("7. seven") + para("3. three")},
      {"a1. letter\n-1. minus\n4294967296. big", para("a1. letter") + para("-1. minus") + para("4294967296. big")},
      {"4294967295. max", para("4294967295. max")},
      {"> quote\n```", para("&gt; quote") + para("```")},
      {"first\nsecond\r\n", para("first") + para("second")},
      {"tab\there\v\f", para("tab\there")},
      {"<b>&amp;</b> \"q\" 'a'", "<w:p><w:r><w:t xml:space=\"preserve\">&lt;b&gt;</w:t></w:r>"
                                 "<w:r><w:t xml:space=\"preserve\">&amp;</w:t></w:r>"
                                 "<w:r><w:t xml:space=\"preserve\">&lt;/b&gt;</w:t></w:r>"
                                 "<w:r><w:t xml:space=\"preserve\"> &quot;q&quot; &apos;a&apos;</w:t></w:r></w:p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.body) << c.markdown;
}

TEST(DocxWriterTest, StrongPlainAndEmphasisGiveThreeRuns) {
  EXPECT_EQ(body_of("**Bold** plain *italic*"),
            "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">Bold</w:t></w:r>"
            "<w:r><w:t xml:space=\"preserve\"> plain </w:t></w:r>"
            "<w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\">italic</w:t></w:r></w:p>");
  // Asterisks inside a code span are plain characters, and triple asterisks set both properties on
  // one run. The lone space between the two spans must keep its own run or the words would join.
  EXPECT_EQ(body_of("x `a*b` ***c***"),
            "<w:p><w:r><w:t xml:space=\"preserve\">x </w:t></w:r>"
            "<w:r><w:rPr><w:rFonts w:ascii=\"Consolas\" w:hAnsi=\"Consolas\"/></w:rPr>"
            "<w:t xml:space=\"preserve\">a*b</w:t></w:r><w:r><w:t xml:space=\"preserve\"> </w:t></w:r>"
            "<w:r><w:rPr><w:b/><w:i/></w:rPr><w:t xml:space=\"preserve\">c</w:t></w:r></w:p>");
}

TEST(DocxWriterTest, EveryLinkGetsItsOwnRelationshipEvenForTheSameDestination) {
  auto package = markdown_to_docx("See [one](https://a.example/?x=1&y=2) and **[two](https://a.example/?x=1&y=2)**");
  ASSERT_TRUE(package) << package.error().message;
  // Bold has to come before the colour and the underline, as the second link shows, because the
  // schema fixes the order of run properties.
  const std::string link = "<w:rPr><w:color w:val=\"0563C1\"/><w:u w:val=\"single\"/></w:rPr>";
  EXPECT_EQ(docx_body(*package),
            "<w:p><w:r><w:t xml:space=\"preserve\">See </w:t></w:r>"
            "<w:hyperlink r:id=\"rId2\" w:history=\"1\"><w:r>" + link +
                "<w:t xml:space=\"preserve\">one</w:t></w:r></w:hyperlink>"
                "<w:r><w:t xml:space=\"preserve\"> and </w:t></w:r>"
                "<w:hyperlink r:id=\"rId3\" w:history=\"1\"><w:r><w:rPr><w:b/><w:color w:val=\"0563C1\"/>"
                "<w:u w:val=\"single\"/></w:rPr><w:t xml:space=\"preserve\">two</w:t></w:r></w:hyperlink></w:p>");
  // The ids in the body and in this part must agree, or a reader cannot resolve the links.
  // Numbering for links begins at rId2 and goes up by one per link, with no sharing between equal
  // addresses.
  const std::string rels = docx_part(*package, "word/_rels/document.xml.rels");
  // The ampersand in the address has to be escaped in the attribute; a raw one would make the part
  // malformed XML.
  const std::string target = "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
                             "Target=\"https://a.example/?x=1&amp;y=2\" TargetMode=\"External\"/>\n";
  // The first 271 bytes are the fixed beginning of the part, before any link entry. The size test
  // below relies on the same number, so a change to that beginning affects both.
  EXPECT_EQ(rels.substr(271), "  <Relationship Id=\"rId2\" " + target + "  <Relationship Id=\"rId3\" " + target +
                                  "</Relationships>");
}

TEST(DocxWriterTest, ATableBecomesOneWordTableWithARepeatingHeaderRow) {
  // Covers the alignment colons, which leave no trace in the output, an escaped bar that becomes
  // text in "Bob | Jr", and an empty cell. A list item directly below ends the table without a
  // blank line.
  const std::string markdown =
      "Before\n"
      "| Name | Role |\n"
      "|:-----|-----:|\n"
      "| Ann | *lead* |\n"
      "| Bob \\| Jr | |\n"
      "- after";
  auto cell = [](std::string_view inner) { return "<w:tc>" + std::string(inner) + "</w:tc>"; };
  EXPECT_EQ(body_of(markdown),
            para("Before") +
                "<w:tbl><w:tblPr><w:tblW w:w=\"5000\" w:type=\"pct\"/></w:tblPr>"
                "<w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid>"
                "<w:tr><w:trPr><w:tblHeader/></w:trPr>" +
                cell(para("Name")) + cell(para("Role")) + "</w:tr><w:tr>" + cell(para("Ann")) +
                cell("<w:p><w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\">lead</w:t></w:r></w:p>") +
                "</w:tr><w:tr>" + cell(para("Bob | Jr")) + cell("<w:p/>") + "</w:tr></w:tbl>" +
                para("\u2022 after"));
  // Nothing before the table gives an empty paragraph; a plain line right after a table is
  // one more row of it (GitHub's rule), a blank line ends it.
  EXPECT_EQ(body_of("| a |\n|---|\nrow\n\nafter"),
            "<w:p/><w:tbl><w:tblPr><w:tblW w:w=\"5000\" w:type=\"pct\"/></w:tblPr><w:tblGrid><w:gridCol/>"
            "</w:tblGrid><w:tr><w:trPr><w:tblHeader/></w:trPr><w:tc>" +
                para("a") + "</w:tc></w:tr><w:tr><w:tc>" + para("row") + "</w:tc></w:tr></w:tbl>" + para("after"));
}

TEST(DocxWriterTest, TheFixedPartsHaveTheirSizesAndThePackageItsFivePartsInOrder) {
  auto package = markdown_to_docx("# T");
  ASSERT_TRUE(package) << package.error().message;
  auto entries = core::read_zip_entries(*package);
  ASSERT_TRUE(entries);
  std::vector<std::string> names;
  for (const auto& entry : *entries) names.push_back(entry.name);
  // The order is compared as well as the names, with the content types as the first entry of the
  // archive.
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                                             "word/styles.xml", "word/document.xml"}));
  // These sizes catch an accidental edit of a fixed part, down to one byte of whitespace. An
  // intended change has to update the number with it.
  EXPECT_EQ(docx_part(*package, "[Content_Types].xml").size(), 570u);
  EXPECT_EQ(docx_part(*package, "_rels/.rels").size(), 302u);
  EXPECT_EQ(docx_part(*package, "word/_rels/document.xml.rels").size(), 271u + std::string("</Relationships>").size());
  EXPECT_EQ(docx_part(*package, "word/styles.xml").size(), 977u);
  EXPECT_EQ(docx_part(*package, "word/document.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">\n"
            "  <w:body>\n    " + para("T", "Heading1") + "\n    <w:sectPr/>\n  </w:body>\n</w:document>");
}

TEST(DocxWriterTest, EscapingDropsWhatXmlCannotHold) {
  EXPECT_EQ(xml_escape("a\"&'<>\tb"), "a&quot;&amp;&apos;&lt;&gt;\tb");
  // The explicit length of 6 is needed because the literal starts with a null byte and would
  // otherwise be read as empty. Line breaks are dropped along with the control characters, U+0085
  // and U+009F too; U+00A0 is the first character after that range and stays. A tab is kept, as
  // the line before shows.
  EXPECT_EQ(xml_escape(std::string("\x00\x01\n\r\x1F\x7F", 6) + "\u0085\u009F\u00A0"), "\u00A0");
  // The two kinds of bad input differ: a byte that is not valid UTF-8 is replaced by U+FFFD,
  // whereas U+FFFF is validly encoded but not allowed in XML 1.0 and is dropped.
  EXPECT_EQ(xml_escape("\xFF ok \uFFFF"), "\uFFFD ok ");
  EXPECT_EQ(plain_paragraph_xml("Ann: <hi>"), para("Ann: &lt;hi&gt;"));
}

// Random Markdown made of the pieces the writer treats specially.
std::string random_markdown(std::mt19937& random) {
  // Complete constructs stand beside loose halves such as "[" and "](", so that joining them
  // yields both valid and broken nesting. The null byte needs the counted constructor, since a
  // literal would end at it.
  static const std::vector<std::string> pieces = {
      "# ", "## ", "#### ", "- ", "* ", "1. ", "+7. ", "---", "| a | b |\n|---|---|\n", "|", "**", "*", "_", "`",
      "[", "](", ")", "<", ">", "&", "\n", "\r", "\r\n", "\t", "\v", " ", "  ", "x", "word", "\\", "\u00E9",
      "\xFF", std::string(1, '\0'), "<https://e.example/a?b=1&c>", "[l](http://e.example \"t\")", "![alt](i.png)",
      "<!-- c -->", "<div>", "\n\n", "> ", "    ", "&amp;", "&#0;", "\u2028", "\uFFFF"};
  std::string out;
  // Zero pieces is a possible length, so the empty document can turn up here too.
  const int length = std::uniform_int_distribution<int>(0, 80)(random);
  for (int i = 0; i < length; ++i) out += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
  return out;
}

TEST(DocxWriterTest, RandomMarkdownAlwaysGivesAPackageThatReadersOpen) {
  ::quorvil::testing::TempDir dir;
  // A fixed seed repeats the same documents from run to run, so a failure can be reproduced.
  std::mt19937 random(36);
  constexpr int kDocuments = 400;
  for (int i = 0; i < kDocuments; ++i) {
    const std::string markdown = random_markdown(random);
    auto package = markdown_to_docx(markdown);
    ASSERT_TRUE(package) << package.error().message;
    ::quorvil::testing::write_file(dir / (std::to_string(1000 + i) + ".docx"), *package);
  }
  // The checker runs once over the whole folder and not once per document. File names start at
  // 1000, which keeps them equally long and sorts them in the order of generation.
  auto checked = ::quorvil::testing::check_docx_folder(dir.path(), 20);
  ASSERT_TRUE(checked) << checked.error().message;
  // The count in the output matters: it shows that all 400 files were looked at, which success
  // alone would not prove.
  EXPECT_EQ(*checked, "checked " + std::to_string(kDocuments) + "\n");
}

}  // namespace
}  // namespace quorvil::summary
