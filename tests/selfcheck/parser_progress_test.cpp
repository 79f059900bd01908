/*
 * Checks the progress record of the parser worker from both ends: which texts read_parser_progress
 * accepts, what write_parser_progress leaves in the file, and which failure code
 * parser_failure_code makes of a record. The record lives under one fixed name in a root folder,
 * so each test takes a temporary folder as that root. A record holds a format, a phase and a
 * count, and the count has to fit the other two.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include "core/file_io.h"
#include "selfcheck/parser_worker.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// Removing the file first makes each text a newly created file; fs::remove does not fail when
// there is none yet.
std::optional<ParserProgress> read_text(const fs::path& root, const std::string& text) {
  fs::remove(root / std::string(kParserProgressFile));
  write_file(root / std::string(kParserProgressFile), text);
  return read_parser_progress(root);
}

// The count is the format's place in the list while it is at work and one more once it is
// complete: docx goes with 3 when started and 4 when complete, and the swapped pairs are refused.
// An array of exactly three values is accepted as well as the object. Repeated or further keys,
// 3.0 for 3 and text after the record are refused, while trailing whitespace is not.
TEST(ParserProgressTest, OnlyARecordAWorkerCanLeaveIsAccepted) {
  testing::TempDir dir;
  struct Case {
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {R"({"format":"docx","phase":"started","completed":3})", true},
      {R"({"format":"docx","phase":"complete","completed":4})", true},
      {R"({"format":"docx","phase":"complete","completed":3})", false},
      {R"({"format":"docx","phase":"started","completed":4})", false},
      {R"({"format":"html","phase":"external_runtime","completed":2})", true},
      {R"({"format":"txt","phase":"parse_failed","completed":0})", true},
      {R"({"format":"pdf","phase":"complete","completed":7})", true},
      {R"({"format":"rtf","phase":"started","completed":0})", false},
      {R"({"format":"txt","phase":"stopped","completed":0})", false},
      {R"({"format":"docx","phase":"started","completed":3,"extra":1})", false},
      {R"({"format":"docx","phase":"started","completed":3,"format":"docx"})", false},
      {R"({"format":"docx","phase":"started"})", false},
      {R"({"format":"docx","phase":"started","completed":3.0})", false},
      {R"(["pptx","started",5])", true},
      {R"(["pptx","started"])", false},
      {R"(["pptx","started",5,1])", false},
      {"{\"format\":\"pptx\",\"phase\":\"started\",\"completed\":5}  \n", true},
      {R"({"format":"pptx","phase":"started","completed":5}x)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text(dir.path(), c.text).has_value(), c.accepted) << c.text;

  const std::string valid = R"({"format":"txt","phase":"started","completed":0})";
  // The record is 48 bytes long, so 2000 spaces bring it to the 2048 that still pass and one more
  // space is refused. Only the size differs between the two.
  EXPECT_TRUE(read_text(dir.path(), valid + std::string(2048 - valid.size(), ' ')));
  EXPECT_FALSE(read_text(dir.path(), valid + std::string(2049 - valid.size(), ' ')));
  fs::remove(dir / std::string(kParserProgressFile));
  write_file(dir / "real", valid);
  // The target holds a valid record, so the refusal comes from the link and not from the content.
  fs::create_symlink(dir / "real", dir / std::string(kParserProgressFile));
  EXPECT_FALSE(read_parser_progress(dir.path()));
  fs::remove(dir / std::string(kParserProgressFile));
  EXPECT_FALSE(read_parser_progress(dir.path()));
}

// An external runtime has a code of its own without the format; a started format is appended to
// the general code, as in parser_worker_failed_txt.
TEST(ParserProgressTest, AFailedWorkerIsNamedByTheFormatItReached) {
  EXPECT_EQ(parser_failure_code(std::nullopt), "parser_worker_failed");
  EXPECT_EQ(parser_failure_code(ParserProgress{"html", "external_runtime", 2}), "parser_used_external_runtime");
  for (std::size_t i = 0; i < kFixtureFormats.size(); ++i) {
    const std::string format(kFixtureFormats[i]);
    EXPECT_EQ(parser_failure_code(ParserProgress{format, "started", i}), "parser_worker_failed_" + format);
  }
}

TEST(ParserProgressTest, EachWriteReplacesTheOneRecord) {
  testing::TempDir dir;
  const fs::path path = dir / std::string(kParserProgressFile);
  core::UniqueFd fd(core::open_retrying(path, O_RDWR | O_CREAT | O_EXCL, 0666));
  ASSERT_GE(fd.get(), 0);
  // The longer record goes first: if the second write did not cut the file to its own length, the
  // end of the first would remain and the comparison below would fail.
  ASSERT_TRUE(write_parser_progress(fd.get(), "pptx", "external_runtime", 5));
  ASSERT_TRUE(write_parser_progress(fd.get(), "pdf", "complete", 7));
  EXPECT_EQ(testing::read_file(path), R"({"format":"pdf","phase":"complete","completed":7})");
}

}  // namespace
}  // namespace quorvil::selfcheck
