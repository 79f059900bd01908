// Attached documents converted to pages: the page cutting of each document kind, and the
// converter run through its candidate runtimes on documents made here.
#include "vocabulary/document_conversion.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/process.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "vocabulary/markdown_pages.h"

namespace quorvil::vocabulary {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// Follows an attached document from its path to its pages. The first tests feed Markdown straight
// to the page cutting and the quality rating; the fixture's tests run the whole conversion on
// files made in a temporary folder. Plain text and Markdown are read directly, while other formats
// go through a list of candidate Python runtimes, tried in turn until one succeeds. Failure is
// reported in the returned record, as an error text with no pages. Several tests steer the
// candidates through QUORVIL_PYTHON_BIN and PATH.
struct PageCase {
  const char* name;
  const char* extension;
  const char* markdown;
  std::vector<ParsedPage> pages;
};

ParsedPage page(std::uint32_t number, std::optional<std::string> title, std::string content) {
  return ParsedPage{number, std::move(title), std::move(content)};
}

TEST(ConvertedMarkdownPages, EachKindIsCutAtItsMarkers) {
  // Slide comments give pages their own numbers, so a deck may start at 3; 99999999999 does not
  // fit 32 bits, so the position counts instead. A title found under a slide comment also stays in
  // the content, whereas a "# Slide 1: Intro" line is taken out. Bare separators make numbered
  // gaps: the blank piece between two of them is dropped but counted, so the last page is 3. A PDF
  // is not cut at headings, and blank text gives no page at all.
  const std::vector<PageCase> cases = {
      {"comments from slide 3, leading text lost", "pptx",
       "lead\n<!-- Slide number: 3 -->\n# Plan\nA\n  <!-- Slide number: 4 -->  \r\nB",
       {page(3, "Plan", "# Plan\nA"), page(4, std::nullopt, "B")}},
      {"a blank title is none", "ppt", "<!-- Slide number: 1 -->\n#    \nbody", {page(1, std::nullopt, "#    \nbody")}},
      {"too large a number is the position", "pptx", "<!-- Slide number: 99999999999 -->\nA",
       {page(1, std::nullopt, "A")}},
      {"slide headings", "pptx", "# Slide 1: Intro\nHello\n# Slide 2\nWorld",
       {page(1, "Intro", "Hello"), page(2, std::nullopt, "World")}},
      {"separators leave gaps", "pptx", "one<!-- slide -->  <!-- slide -->three",
       {page(1, std::nullopt, "one"), page(3, std::nullopt, "three")}},
      {"no slide markers", "pptx", "  plain  ", {page(1, std::nullopt, "plain")}},
      {"sheets", "xlsx", "## Sheet: Budget\n| a |\n## Notes\r\nx", {page(1, "Budget", "| a |"), page(2, "Notes", "x")}},
      {"a bare Sheet: is a name", "xls", "## Sheet:\nx", {page(1, "Sheet:", "x")}},
      {"no sheet heading", "xlsm", "just cells", {page(1, std::nullopt, "just cells")}},
      {"sections with a lead", "docx", "Lead\n# Budget\nCosts\n## Sub\n# Plan\nShip",
       {page(1, std::nullopt, "Lead"), page(2, "Budget", "Costs\n## Sub"), page(3, "Plan", "Ship")}},
      {"the white space after # may cross a line", "doc", "#\n\nTitle here\nbody",
       {page(1, "Title here", "body")}},
      {"no headings", "docx", "#hashtag text", {page(1, std::nullopt, "#hashtag text")}},
      {"pdf is one page", "pdf", "# A\n# B", {page(1, std::nullopt, "# A\n# B")}},
      {"empty text", "html", " \n\t ", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_converted_markdown(c.markdown, c.extension), c.pages) << c.name;
  }
  EXPECT_EQ(split_document_sections("No heading\nat all"), std::vector{page(1, std::nullopt, "No heading\nat all")});
}

TEST(ConvertedMarkdownPages, QualityFollowsThePages) {
  EXPECT_EQ(parse_quality_of(split_converted_markdown("## Sheet: Budget\nx\n## Notes\ny", "xlsx")),
            ParseQuality::Structured);
  // A title alone does not make the result Structured: this single titled slide is FlatText, while
  // the two sheets above are Structured.
  EXPECT_EQ(parse_quality_of(split_converted_markdown("<!-- Slide number: 1 -->\n# Title\nx", "pptx")),
            ParseQuality::FlatText);
  EXPECT_EQ(parse_quality_of({}), ParseQuality::FilenameOnly);
}

class DocumentConversionTest : public ::testing::Test {
 protected:
  // Runs a script with the distribution's Python, which has the document libraries.
  void python(const std::string& script) {
    core::SpawnOptions spawn;
    spawn.argv = {"/usr/bin/python3", "-c", script};
    // Running in the temporary folder lets the scripts save their files under bare names.
    spawn.cwd = dir.path();
    auto ran = core::run_process(spawn, std::chrono::minutes(2));
    // The first check fails when the process could not be run at all, the second when the script
    // itself ended with an error, whose output is then shown.
    ASSERT_TRUE(ran) << ran.error().message;
    ASSERT_TRUE(ran->status.success()) << ran->err;
  }
  fs::path script(const std::string& name, const std::string& body) {
    auto path = dir / name;
    // The script stands in for a Python interpreter, so it needs the execute permission set below
    // before it can be launched.
    testing::write_file(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
  }
  fs::path broken_docx() {
    auto path = dir / "broken.docx";
    // Word files are zip archives, so even a working converter fails on this one and the search
    // goes on through every candidate.
    testing::write_file(path, "not a zip archive");
    return path;
  }
  TempDir dir;
};

TEST_F(DocumentConversionTest, RecordsWithoutAConverter) {
  testing::write_file(dir / "blank.md", " \n\t\n");
  testing::write_file(dir / "notes.txt", "  Jon met Acme.  \n");
  testing::write_file(dir / "README", "x");
  // These bytes are not valid UTF-8, which makes the read itself fail.
  testing::write_file(dir / "bad.md", std::string("\xff\xfe", 2));
  auto blank = convert_document_with_markitdown((dir / "blank.md").native());
  EXPECT_EQ(blank.quality, ParseQuality::FilenameOnly);
  EXPECT_TRUE(blank.pages.empty());
  // The raw text is kept as it was read, even though trimming leaves nothing for a page.
  EXPECT_EQ(blank.raw_markdown, " \n\t\n");
  EXPECT_FALSE(blank.error);
  auto notes = convert_document_with_markitdown((dir / "notes.txt").native());
  EXPECT_EQ(notes.pages, std::vector{page(1, std::nullopt, "Jon met Acme.")});
  EXPECT_EQ(notes.file_name, "notes.txt");
  EXPECT_EQ(notes.extension, "txt");
  EXPECT_EQ(convert_document_with_markitdown((dir / "README").native()).error, kUnsupportedFormat);
  // No such file was written, yet the answer is the unsupported format: the extension is judged
  // before the file is looked for. A name that is only a dot and letters has no extension.
  EXPECT_EQ(convert_document_with_markitdown((dir / ".pptx").native()).error, kUnsupportedFormat);
  EXPECT_EQ(convert_document_with_markitdown((dir / "notes.md").native()).error, kFileNotFound);
  auto bad = convert_document_with_markitdown((dir / "bad.md").native());
  ASSERT_TRUE(bad.error);
  EXPECT_TRUE(bad.error->starts_with(kReadFailedPrefix)) << *bad.error;
  EXPECT_FALSE(bad.raw_markdown);
  // The check looks at the name alone, in any letter case, and the path need not exist.
  EXPECT_TRUE(is_supported_context_file("/x/Report.PPTX"));
}

TEST_F(DocumentConversionTest, OfficeDocumentsBecomePages) {
  // The deck lists rB before rA, and rB points to slide2.xml. Intro must therefore come out as
  // page 1, which shows that slides follow the presentation's list and not their file names.
  python(R"(
import docx, openpyxl, zipfile
d = docx.Document(); d.add_paragraph("Lead"); d.add_heading("Budget", 1); d.add_paragraph("Clawbench costs")
d.add_heading("Plan", 1); d.add_paragraph("Ship it"); d.save("minutes.docx")
w = openpyxl.Workbook(); s = w.active; s.title = "Budget"; s.append(["item", "cost"]); s.append(["disk", 3])
w.create_sheet("Notes").append(["ok"]); w.save("budget.xlsx")
P = 'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
def slide(title, body):
    return (f'<p:sld {P}><p:cSld><p:spTree><p:sp><p:nvSpPr><p:nvPr><p:ph type="title"/></p:nvPr></p:nvSpPr>'
            f'<p:txBody><a:p><a:r><a:t>{title}</a:t></a:r></a:p></p:txBody></p:sp><p:sp><p:txBody><a:p><a:r>'
            f'<a:t>{body}</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>')
with zipfile.ZipFile("deck.pptx", "w") as z:
    z.writestr("ppt/presentation.xml", f'<p:presentation {P}><p:sldIdLst><p:sldId id="256" r:id="rB"/><p:sldId id="257" r:id="rA"/></p:sldIdLst></p:presentation>')
    z.writestr("ppt/_rels/presentation.xml.rels", '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rA" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide" Target="slides/slide1.xml"/><Relationship Id="rB" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide" Target="slides/slide2.xml"/></Relationships>')
    z.writestr("ppt/slides/slide1.xml", slide("Roadmap", "Cloudbench later"))
    z.writestr("ppt/slides/slide2.xml", slide("Intro", "Welcome"))
open("page.html", "w").write("<html><body><h1>Hello</h1><p>World</p></body></html>")
)");
  auto docx = convert_document_with_markitdown((dir / "minutes.docx").native());
  ASSERT_FALSE(docx.error) << *docx.error;
  EXPECT_EQ(docx.pages, (std::vector{page(1, std::nullopt, "Lead"), page(2, "Budget", "Clawbench costs"),
                                     page(3, "Plan", "Ship it")}));
  EXPECT_EQ(docx.quality, ParseQuality::Structured);
  auto xlsx = convert_document_with_markitdown((dir / "budget.xlsx").native());
  // The page count is asserted before the pages are indexed, with the converted text or the error
  // shown on failure.
  ASSERT_EQ(xlsx.pages.size(), 2U) << xlsx.raw_markdown.value_or(xlsx.error.value_or(""));
  EXPECT_EQ(xlsx.pages[0].title, "Budget");
  // Only one data row is looked for, which leaves the rest of the table's layout open.
  EXPECT_NE(xlsx.pages[0].content.find("| disk | 3 |"), std::string::npos) << xlsx.pages[0].content;
  EXPECT_EQ(xlsx.pages[1].title, "Notes");
  auto deck = convert_document_with_markitdown((dir / "deck.pptx").native());
  EXPECT_EQ(deck.pages, (std::vector{page(1, "Intro", "# Intro\nWelcome"), page(2, "Roadmap", "# Roadmap\nCloudbench later")}))
      << deck.raw_markdown.value_or(deck.error.value_or(""));
  auto html = convert_document_with_markitdown((dir / "page.html").native());
  // A web page is not cut at its h1: the heading stays in the content of one untitled page, which
  // is why the quality is FlatText.
  EXPECT_EQ(html.pages, std::vector{page(1, std::nullopt, "# Hello\n\nWorld")});
  EXPECT_EQ(html.quality, ParseQuality::FlatText);
}

TEST_F(DocumentConversionTest, APdfAndAnOldWordFileMadeByLibreOfficeGiveTheirText) {
  testing::write_file(dir / "agenda.txt", "Quarterly review of Clawbench\n");
  for (const char* format : {"pdf", "doc"}) {
    core::SpawnOptions spawn;
    // A profile inside the temporary folder keeps this run apart from the user's own LibreOffice
    // profile, which a running instance may hold locked.
    spawn.argv = {"soffice", "-env:UserInstallation=file://" + (dir / "profile").native(), "--headless",
                  "--convert-to", format, "--outdir", dir.path().native(), (dir / "agenda.txt").native()};
    auto made = core::run_process(spawn, std::chrono::minutes(2));
    ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().message);
  }
  for (const char* name : {"agenda.pdf", "agenda.doc"}) {
    auto file = convert_document_with_markitdown((dir / name).native());
    ASSERT_FALSE(file.error) << name << ": " << *file.error;
    // Both formats must give back the same single page of text that went in, without a title.
    EXPECT_EQ(file.pages, std::vector{page(1, std::nullopt, "Quarterly review of Clawbench")}) << name;
  }
}

TEST_F(DocumentConversionTest, EveryFailingRuntimeIsNamedWithItsErrorExcerpt) {
  // Writes 800 zeros to the error output and exits with 3; the message is expected to hold just
  // the first 500 of them.
  auto failing = script("failing.sh", "printf '%0800d' 0 >&2\nexit 3\n");
  ScopedEnv env;
  // The folder "empty" is never created, so a runtime looked up by bare name cannot be found and
  // fails at launch.
  env.set("QUORVIL_PYTHON_BIN", failing.native()).set("PATH", (dir / "empty").native());
  auto file = convert_document_with_markitdown(broken_docx().native());
  ASSERT_TRUE(file.error);
  // Each candidate is named by where it came from and its program, followed by its own error, in
  // the order tried. The environment's choice comes first, then the system's Python, then names
  // found through PATH.
  const std::string expected_env = std::string(kConverterFailedPrefix) + "env:QUORVIL_PYTHON_BIN -> " +
                                   std::string(500, '0') + " | system:/usr/bin/python3 -> ";
  EXPECT_TRUE(file.error->starts_with(expected_env)) << *file.error;
  EXPECT_NE(file.error->find(" | path:python -> launch failed: "), std::string::npos) << *file.error;
  EXPECT_TRUE(file.pages.empty());
  EXPECT_EQ(file.quality, ParseQuality::FilenameOnly);
  EXPECT_FALSE(file.raw_markdown);
}

TEST_F(DocumentConversionTest, AHangingConverterIsStoppedAtItsBound) {
  // With exec the shell becomes the sleep process itself, so stopping the launched process leaves
  // no sleeping child behind. The full path is needed because PATH is set to a missing folder.
  auto hanging = script("hanging.sh", "exec /bin/sleep 600\n");
  ScopedEnv env;
  env.set("QUORVIL_PYTHON_BIN", hanging.native()).set("PATH", (dir / "empty").native());
  ConversionOptions options;
  options.time_limit = std::chrono::seconds(1);
  auto file = convert_document_with_markitdown(broken_docx().native(), options);
  ASSERT_TRUE(file.error);
  // The list goes on with the system runtime after the timeout, so a hanging candidate does not
  // end the search.
  EXPECT_TRUE(file.error->starts_with(std::string(kConverterFailedPrefix) +
                                      "env:QUORVIL_PYTHON_BIN -> timed out after 1 s | system:"))
      << *file.error;
}

TEST_F(DocumentConversionTest, AModuleInTheWorkingDirectoryIsNeverRun) {
  python("import docx; d = docx.Document(); d.add_paragraph('Hello'); d.save('hello.docx')");
  // Python started with -m or -c looks for modules in the working directory first, so this file
  // would replace the installed package if the converter let that happen. It would leave the file
  // "ran" behind and print another heading.
  testing::write_file(dir / "markitdown.py", "open('ran', 'w').write('x')\nprint('# hijacked')\n");
  // The document is then named by a bare relative path, so the conversion must also resolve it
  // against this directory.
  testing::ScopedCwd cwd(dir.path());
  ScopedEnv env("QUORVIL_PYTHON_BIN", "/usr/bin/python3");
  auto file = convert_document_with_markitdown("hello.docx");
  EXPECT_EQ(file.pages, std::vector{page(1, std::nullopt, "Hello")}) << file.error.value_or("");
  EXPECT_FALSE(fs::exists(dir / "ran"));
}

TEST_F(DocumentConversionTest, ARefusedRuntimeStopsTheConversion) {
  ScopedEnv env("QUORVIL_PYTHON_BIN", "/usr/bin/python3");
  ConversionOptions options;
  options.runtime_filter = [](std::string_view) { return false; };
  // The filter refuses every runtime, and the error is this one fixed text, not the joined list of
  // failures that a broken document otherwise gives.
  EXPECT_EQ(convert_document_with_markitdown(broken_docx().native(), options).error, kRuntimeOutsideCopiedApp);
}

}  // namespace
}  // namespace quorvil::vocabulary
