// The screenshot glossary's own steps: the candidates as the final review leaves them, the
// model's answer read strictly into clean terms, the reference document, and the cache file
// read only when it is small, well formed and made for the same key.
#include "visual/glossary_terms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sha256.h"
#include "support/temp_dir.h"
#include "visual_commands/meeting_screenshots_fixture.h"

namespace quorvil::visual {
namespace {

using visual_commands::fixtures::reference_to;
using visual_commands::fixtures::write_text;

TEST(GlossaryTermsTest, AnswersAreReadStrictly) {
  struct Case {
    std::string answer;
    std::vector<std::string> terms;
    std::string_view error;
  };
  // 150 different terms, "term 0" to "term 149". The first 100 are kept in their order, so the
  // last one left is "term 99".
  std::string many = "[";
  for (int i = 0; i < 150; ++i) many += (i ? ",\"term " : "\"term ") + std::to_string(i) + "\"";
  many += "]";
  // Bad terms are dropped one by one: blanks, more than 100 characters, control characters such as
  // a tab or U+0085, and repeats that differ in case, where the first spelling stays. A bad shape
  // rejects the whole answer: an object, text after the array, or one element that is not a
  // string. The last row is valid JSON four bytes over the limit, so size alone refuses it.
  const std::vector<Case> cases = {
      {"```json\n[\"Payroll API\",\"payroll api\",\"  \",\"Q3 roadmap\"]\n```", {"Payroll API", "Q3 roadmap"}, ""},
      {"[\"" + std::string(101, 'x') + "\",\"a\\tb\",\"x\\u0085y\",\" Kept \"]", {"Kept"}, ""},
      {"[]", {}, ""},
      {R"({"terms":["a"]})", {}, kInvalidGlossaryResponse},
      {R"(["a"] and more)", {}, kInvalidGlossaryResponse},
      {R"(["a", 1])", {}, kInvalidGlossaryResponse},
      {"[\"" + std::string(kMaxGlossaryAnswerBytes, 'x') + "\"]", {}, kGlossaryExceedsLimit},
  };
  for (const auto& c : cases) {
    auto terms = parse_glossary_terms(c.answer);
    if (c.error.empty()) {
      ASSERT_TRUE(terms) << c.answer;
      EXPECT_EQ(*terms, c.terms);
    } else {
      // Prints a short piece because the oversized answer would flood the failure message.
      ASSERT_FALSE(terms) << c.answer.substr(0, 60);
      EXPECT_EQ(terms.error().message, c.error);
    }
  }
  auto hundred = parse_glossary_terms(many);
  ASSERT_TRUE(hundred);
  EXPECT_EQ(hundred->size(), 100u);
  EXPECT_EQ(hundred->back(), "term 99");
}

TEST(GlossaryTermsTest, TheTermsBecomeOneReferencePage) {
  // No terms means no document at all, not a document with an empty page.
  EXPECT_FALSE(build_glossary_document({}));
  const auto document = build_glossary_document({"Payroll API", "Q3 roadmap"});
  ASSERT_TRUE(document);
  EXPECT_EQ(document->source_path, "meeting-screenshot-glossary");
  EXPECT_EQ(document->file_name, "Screenshot terminology (fallible visual evidence; not spoken content)");
  EXPECT_EQ(document->extension, "txt");
  ASSERT_EQ(document->pages.size(), 1u);
  EXPECT_EQ(document->pages[0].page, 1u);
  EXPECT_FALSE(document->pages[0].title);
  EXPECT_EQ(document->pages[0].content, "Payroll API\nQ3 roadmap");
}

TEST(GlossaryTermsTest, CandidatesAreTheReviewedScreenshotsOnceEach) {
  quorvil::testing::TempDir dir;
  std::vector<VisualReference> references;
  // Hashing the index gives 600 distinct file names. Reference 1 carries a "manual:" id, which the
  // review below must not be able to remove.
  for (int i = 0; i < 600; ++i) {
    const auto name = core::sha256_hex(std::to_string(i)) + ".png";
    write_text(dir.path() / name, "x");
    references.push_back(reference_to(name, i == 1 ? "manual:1" : "l" + std::to_string(i), 1000 + i));
  }
  // The same image as the first reference under another id and a later time; it must not add a
  // second candidate.
  references.push_back(reference_to(references[0].image_file, "again", 5000));
  write_text(dir.path() / "references.json", *serialize_visual_reference(references));
  const auto irrelevant = R"({"key":"k","relevance":"irrelevant","reason":"no"})";
  // Adding 1 skips the opening brace of the literal, so its fields continue the object already
  // begun with imageFile.
  write_text(dir.path() / "review.json", "[{\"imageFile\":\"" + references[2].image_file + "\"," + (irrelevant + 1) +
                                             ",{\"imageFile\":\"" + references[1].image_file + "\"," + (irrelevant + 1) + "]");
  auto candidates = collect_glossary_candidates(dir.path());
  ASSERT_TRUE(candidates) << candidates.error().message;
  // 600 distinct images less the one judged irrelevant leave 599, which are cut to 500.
  ASSERT_EQ(candidates->size(), 500u);
  EXPECT_EQ((*candidates)[0].image_file, references[0].image_file);
  EXPECT_EQ((*candidates)[1].image_file, references[1].image_file);  // taken by hand: stays
  EXPECT_EQ((*candidates)[2].image_file, references[3].image_file);  // judged irrelevant: gone
}

TEST(GlossaryTermsTest, TheCacheAnswersOnlyForItsKey) {
  quorvil::testing::TempDir dir;
  const std::string key(64, 'e');
  const auto text = serialize_glossary_cache(key, {"Payroll API"});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"key":")" + key + R"(","terms":["Payroll API"]})");
  write_text(dir.path() / "glossary.json", *text);
  EXPECT_EQ(read_glossary_cache(dir.path(), key), (std::vector<std::string>{"Payroll API"}));
  EXPECT_FALSE(read_glossary_cache(dir.path(), std::string(64, 'f')));
  // The K stands for the real key, put in by the loop below. The key therefore matches wherever
  // there is one, and the refusal comes from the form: a repeated field, a missing key, or a term
  // that is not a string.
  for (const std::string damaged : {R"({"key":"K","key":"K","terms":[]})", R"({"terms":[]})", R"({"key":"K","terms":[1]})"}) {
    std::string stored = damaged;
    // Ends because the inserted key is made of "e" and brings in no new capital K; the field name
    // "key" is lower case and stays untouched.
    for (std::size_t at; (at = stored.find('K')) != std::string::npos;) stored.replace(at, 1, key);
    write_text(dir.path() / "glossary.json", stored);
    EXPECT_FALSE(read_glossary_cache(dir.path(), key)) << damaged;
  }
  // Trailing spaces are legal JSON whitespace, so size is the one difference between the two
  // files: 65,537 bytes are refused, 65,536 are read.
  write_text(dir.path() / "glossary.json", *text + std::string(65'536 + 1 - text->size(), ' '));
  EXPECT_FALSE(read_glossary_cache(dir.path(), key));
  write_text(dir.path() / "glossary.json", *text + std::string(65'536 - text->size(), ' '));
  EXPECT_TRUE(read_glossary_cache(dir.path(), key));
}

}  // namespace
}  // namespace quorvil::visual
