/*
 * Pins down how the vocabulary Markdown is parsed, edited in place, read from disk and replaced.
 * Text goes through parse_vocabulary to a list of entries or to a Malformed issue, while the
 * insert and rewrite functions return new text, which the tests mostly compare as whole strings,
 * line ends included. The disk tests each work in a temporary folder, and the steps of the read
 * test reuse one vocabulary.md there, so their order matters.
 */
#include "memory/vocabulary_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace quorvil::memory {
namespace {

namespace fs = std::filesystem;

// Folds kind and term into one string, so that a single vector comparison catches a wrong section
// as well as a wrong spelling or order.
std::vector<std::string> terms_of(const std::vector<MemoryEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back((e.kind == MemoryEntryKind::Name ? "N:" : "T:") + e.term);
  return out;
}

TEST(VocabularyParseTest, ParseCases) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::vector<std::string>> entries;  // none: malformed
  };
  const std::string t(kVocabularyTemplate);
  // Ada listed under both headings yields one entry, the Names one that comes first. One blank
  // after the hashes is accepted and two are not. Whatever a closed comment encloses is ignored,
  // even a heading or code fence that would make the text malformed outside it. Free text passes
  // above the first section but not under Names.
  const Case cases[] = {
      {"template", t, std::vector<std::string>{}},
      {"same bullet in both sections", "## Names\n- Ada\n## Terms\n- Ada\n", std::vector<std::string>{"N:Ada"}},
      {"white space in a bullet", "## Terms\n-   big \t  data  \n", std::vector<std::string>{"T:big data"}},
      {"capital heading", "## NAMES\n- Ada\n", std::vector<std::string>{"N:Ada"}},
      {"two blanks after the hashes", "##  Names\n", std::nullopt},
      {"bullet before any section", "- Ada\n## Names\n", std::nullopt},
      {"bullet after a level-one heading", "## Names\n# Other\n- Ada\n", std::nullopt},
      {"code fence outside a comment", "```\n", std::nullopt},
      {"other level-two heading", "## Places\n", std::nullopt},
      {"unclosed comment", "<!-- open\n## Names\n", std::nullopt},
      {"replacement rule", "## Terms\n- a -> b\n", std::nullopt},
      {"free text above Names", "hello\n## Names\n- Ada\n", std::vector<std::string>{"N:Ada"}},
      {"free text under Names", "## Names\nhello\n", std::nullopt},
      {"lone hyphen", "## Names\n-\n", std::nullopt},
      {"comment spanning lines", "## Names\n<!-- a\n- Hidden\n## Places\n-->\n- Ada\n",
       std::vector<std::string>{"N:Ada"}},
      {"code fence inside a comment", "<!--\n```\n-->\n", std::vector<std::string>{}},
      {"BOM and CRLF", "\xEF\xBB\xBF\xEF\xBB\xBF## Names\r\n- Ada\r\n", std::vector<std::string>{"N:Ada"}},
      {"not UTF-8", "## Names\n- \xFF\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_vocabulary(c.text);
    // No entries and no list are different outcomes: the bare template parses to an empty list,
    // while a malformed text must fail as a whole.
    if (!c.entries) {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), MemoryIssue::Malformed);
    } else {
      ASSERT_TRUE(parsed);
      EXPECT_EQ(terms_of(*parsed), *c.entries);
    }
  }
}

TEST(VocabularyParseTest, ValidTermLimits) {
  std::string words12;
  for (int i = 0; i < 12; ++i) words12 += (i ? " " : "") + std::string("w");
  // words12 is 12 letters and 11 blanks, 23 characters, so 97 x's bring it to 120. They join the
  // last w, which keeps the count at 12 words. One more x then breaks only the length limit, and
  // words12 with another w, at 25 characters, breaks only the word limit.
  std::string chars120 = words12 + std::string(120 - words12.size(), 'x');
  EXPECT_TRUE(is_valid_memory_term(chars120));
  EXPECT_FALSE(is_valid_memory_term(chars120 + "x"));
  EXPECT_FALSE(is_valid_memory_term(words12 + " w"));
  EXPECT_TRUE(is_valid_memory_term("\xC3\xA9t\xC3\xA9"));
  for (std::string bad : {"", "a<b", "a|b", "a \xE2\x86\x92 b", "tab\x01"}) EXPECT_FALSE(is_valid_memory_term(bad)) << bad;
  EXPECT_EQ(entry_key("  a \t\n b  "), "a b");
  EXPECT_NE(entry_key("Ada"), entry_key("ada"));
}

TEST(VocabularyEditTest, InsertAndRewriteKeepTheUsersText) {
  const std::vector<MemoryEntry> both{{"Ada", MemoryEntryKind::Name, MemorySource::Manual, std::nullopt},
                                      {"Kafka", MemoryEntryKind::Term, MemorySource::Manual, std::nullopt}};
  const std::string inserted = insert_entry_bullets(kVocabularyTemplate, both);
  EXPECT_TRUE(inserted.ends_with("## Names\n\n- Ada\n## Terms\n- Kafka\n")) << inserted;
  EXPECT_EQ(terms_of(*parse_vocabulary(inserted)), (std::vector<std::string>{"N:Ada", "T:Kafka"}));

  const std::string crlf = "\xEF\xBB\xBF## Names\r\n- Ada\r\n- Ada\r\n## Terms\r\n";
  // Edits follow the CRLF line ends and keep the byte order mark. Inserting leaves the duplicate
  // Ada alone, whereas a rewrite folds both bullets into one and a rewrite to nothing removes
  // both.
  const std::string with_term = insert_entry_bullets(crlf, {both[1]});
  EXPECT_EQ(with_term, "\xEF\xBB\xBF## Names\r\n- Ada\r\n- Ada\r\n## Terms\r\n- Kafka\r\n");
  EXPECT_EQ(rewrite_entry_bullets(crlf, "Ada", std::string("Ada Lovelace")),
            "\xEF\xBB\xBF## Names\r\n- Ada Lovelace\r\n## Terms\r\n");
  EXPECT_EQ(rewrite_entry_bullets(crlf, "Ada", std::nullopt), "\xEF\xBB\xBF## Names\r\n## Terms\r\n");

  EXPECT_EQ(insert_entry_bullets("# Mine\n## Terms\n", {both[0]}), "# Mine\n## Terms\n\n## Names\n- Ada\n");
  // Only terms: the Names section stays as it is, even with text in it.
  EXPECT_EQ(insert_entry_bullets("## Names\n  - Ada  \n## Terms\n", {both[1]}), "## Names\n  - Ada  \n## Terms\n- Kafka\n");
  // A new bullet joins its list; the blank line before the next heading stays there.
  EXPECT_EQ(insert_entry_bullets("## Names\n- Grace\n\n## Terms\n", {both[0]}), "## Names\n- Grace\n- Ada\n\n## Terms\n");
  // The bullet goes after the last one of its list and not at the end of the section, so the
  // comment and blank line below keep their place.
  EXPECT_EQ(insert_entry_bullets("## Terms\n- Jira\n<!-- later -->\n\n", {both[1]}), "## Terms\n- Jira\n- Kafka\n<!-- later -->\n\n");
  // A bullet inside a comment is neither an entry nor rewritten.
  EXPECT_EQ(rewrite_entry_bullets("## Names\n<!--\n- Ada\n-->\n- Ada\n", "Ada", std::nullopt), "## Names\n<!--\n- Ada\n-->\n");
}

TEST(VocabularyFileReadTest, SizeLimitUtf8AndAbsence) {
  testing::TempDir dir;
  // A missing file is a success that holds no text, which keeps it apart from a failed read.
  EXPECT_EQ(read_vocabulary_file(dir.path()).value(), std::nullopt);
  testing::write_file(dir / "vocabulary.md", std::string(16'384, '\n'));
  EXPECT_EQ(read_vocabulary_file(dir.path()).value()->size(), 16'384u);
  testing::write_file(dir / "vocabulary.md", std::string(16'385, '\n'));
  EXPECT_EQ(read_vocabulary_file(dir.path()).error(), MemoryIssue::Oversized);
  testing::write_file(dir / "vocabulary.md", "\xFF");
  EXPECT_EQ(read_vocabulary_file(dir.path()).error(), MemoryIssue::Malformed);
  fs::remove(dir / "vocabulary.md");
  // The regular file has to go first, since a directory can't be created over it. A directory of
  // that name exists but has no text to read, so it must not pass for an absent file.
  fs::create_directory(dir / "vocabulary.md");
  EXPECT_EQ(read_vocabulary_file(dir.path()).error(), MemoryIssue::ReadFailed);
}

TEST(VocabularyFileReadTest, ReplaceCreatesTheFolder) {
  testing::TempDir dir;
  const fs::path target = dir.path() / "a" / "b" / "vocabulary.md";
  ASSERT_TRUE(replace_memory_file(target, "x"));
  EXPECT_EQ(testing::read_file(target), "x");
  // A bare file name has an empty parent path, and the call must fail.
  EXPECT_FALSE(replace_memory_file("vocabulary.md", "x"));
}

}  // namespace
}  // namespace quorvil::memory
