// Which remembered spellings a model request receives, in which JSON, within its budget.
#include "memory/prompt_vocabulary.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/code_points.h"
#include "memory/memory_state.h"
#include "memory/vocabulary_file.h"
#include "storage/account_scope.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::memory {
namespace {

namespace fs = std::filesystem;

MemoryEntry prompt_entry(std::string term, MemoryEntryKind kind = MemoryEntryKind::Term,
                         MemorySource source = MemorySource::Manual) {
  return MemoryEntry{std::move(term), kind, source, std::nullopt};
}

// Only the example and the meeting title vary here, as both can end up in the prompt. The title
// belongs to the origin, not to the provenance itself.
MemoryProvenance provenance_with(std::optional<std::string> example, std::optional<std::string> title = std::nullopt) {
  MemoryOrigin origin{MemoryActor::Quorvil, MemoryLocation{}, std::nullopt, std::move(title)};
  return MemoryProvenance{origin, std::nullopt, std::move(example), std::nullopt, {}};
}

// Runs each test as account 7 with its own data directory. As m_env takes its value from m_dir,
// the directory has to be declared first.
class PromptVocabularyTest : public ::testing::Test {
 protected:
  PromptVocabularyTest() : m_env("QUORVIL_DATA_DIR", m_dir.path().string()) { storage::set_active_account_scope(7); }
  ~PromptVocabularyTest() override { storage::set_active_account_scope(std::nullopt); }
  // Stores the entries in the vocabulary file and returns a job context holding them.
  MemoryJobContext remember(const std::vector<MemoryEntry>& entries) const {
    std::string names = "## Names\n", terms = "## Terms\n";
    // Only the spelling is stored, sorted under the heading for its kind. Source and provenance
    // exist just in the returned context, so the selection has to take examples and titles from
    // there.
    for (const auto& entry : entries) (entry.kind == MemoryEntryKind::Name ? names : terms) += "- " + entry.term + "\n";
    fs::create_directories(memory_dir(7));
    testing::write_file(memory_dir(7) / "vocabulary.md", names + "\n" + terms);
    MemoryJobContext context;
    context.account = 7;
    context.entries = entries;
    return context;
  }
  testing::TempDir m_dir;
  testing::ScopedEnv m_env;
};

TEST_F(PromptVocabularyTest, TheJsonOfTheShownEntries) {
  auto ada = prompt_entry("Ada", MemoryEntryKind::Name, MemorySource::Correction);
  ada.provenance = provenance_with("Ada \"said\"\nso", "Weekly");
  ada.provenance->meaning = "a\tfirst\n\n programmer";
  auto bare = prompt_entry("Bo");
  bare.provenance = provenance_with(std::nullopt);
  // A Term that came from a correction, which the expected list leaves out. Tuesday, entered by
  // hand, is listed, and so is Ada, a correction but a Name.
  auto monday = prompt_entry("Monday", MemoryEntryKind::Term, MemorySource::Correction);
  auto context = remember({ada, bare, monday, prompt_entry("Tuesday")});
  auto selection = select_memory_vocabulary_for_prompt(context);
  ASSERT_TRUE(selection);
  // Bo has a provenance with nothing to show, so it appears among the terms but gets no context.
  // The example keeps its line break, escaped, while the meaning has its tabs and line breaks
  // folded into single spaces.
  EXPECT_EQ(selection->json,
            R"({"terms":["Ada","Bo","Tuesday"],"contexts":[{"term":"Ada","example":"Ada \"said\"\nso",)"
            R"("meaning":"a first programmer","meeting_title":"Weekly"}]})");
  EXPECT_EQ(selection->terms, (std::vector<std::string>{"Ada", "Bo", "Tuesday"}));
}

TEST_F(PromptVocabularyTest, NothingForAnotherAccountAnOffMemoryOrAnEditedEntry) {
  auto ada = prompt_entry("Ada");
  auto context = remember({ada});
  ASSERT_TRUE(select_memory_vocabulary_for_prompt(context));

  // The context belongs to account 7. Once another account is active, its words must not reach a
  // request.
  storage::set_active_account_scope(8);
  EXPECT_FALSE(select_memory_vocabulary_for_prompt(context));
  storage::set_active_account_scope(7);

  State off;
  off.enabled = false;
  ASSERT_TRUE(write_memory_state(memory_dir(7), off));
  EXPECT_FALSE(select_memory_vocabulary_for_prompt(context));
  // Switched on again, so that the next refusal can only come from the changed entry.
  ASSERT_TRUE(write_memory_state(memory_dir(7), State{}));

  // The job's copy has an alias the stored entry no longer has.
  context.entries[0].provenance = provenance_with(std::nullopt);
  // Aliases are part of what must match the stored entry. With its only entry out of date, the
  // context yields no selection at all, not an empty one.
  context.entries[0].provenance->aliases = {{"Ader", "Ader here"}};
  EXPECT_FALSE(select_memory_vocabulary_for_prompt(context));

  // A context that has no account never gives a vocabulary, whichever account is active.
  MemoryJobContext signed_out;
  EXPECT_FALSE(select_memory_vocabulary_for_prompt(signed_out));
}

TEST_F(PromptVocabularyTest, TheBudgetOfTermsAndContexts) {
  std::vector<MemoryEntry> many;
  for (int i = 0; i < 150; ++i) many.push_back(prompt_entry("t" + std::to_string(i)));
  auto hundred = select_memory_vocabulary_for_prompt(remember(many));
  ASSERT_TRUE(hundred);
  EXPECT_EQ(hundred->terms.size(), 100u);
  // The first hundred are taken in their given order, t0 to t99.
  EXPECT_EQ(hundred->terms.back(), "t99");

  std::vector<MemoryEntry> long_terms;
  // The letter repeats after 26 entries, so the number at the end keeps the terms distinct.
  for (int i = 0; i < 40; ++i) long_terms.push_back(prompt_entry(std::string(100, 'a' + i % 26) + std::to_string(i)));
  long_terms.push_back(prompt_entry("z"));
  auto filled = select_memory_vocabulary_for_prompt(remember(long_terms));
  ASSERT_TRUE(filled);
  // The empty JSON frame takes 26 characters. Ten terms of 101 and 27 of 102, with quotes and
  // commas, bring it to 3,900. The next needs 105 more. Filling stops at the first term that does
  // not fit, even though a shorter one follows.
  EXPECT_EQ(filled->terms.size(), 37u);  // the 38th would make 4005 characters; "z" is not tried
  EXPECT_EQ(filled->terms.back(), long_terms[36].term);
  EXPECT_LE(core::utf8_to_code_points(filled->json).size(), kPromptVocabularyCharacters);

  // Examples are cut to 360 characters (a multi-byte character counts once); a context that
  // no longer fits is left out while a later, smaller one is still added.
  std::string accents;
  for (int i = 0; i < 500; ++i) accents += "\u00e9";
  std::vector<MemoryEntry> detailed;
  for (int i = 0; i < 9; ++i) {
    auto entry = prompt_entry("e" + std::to_string(i));
    entry.provenance = provenance_with(accents, std::string(200, 'y'));
    detailed.push_back(entry);
  }
  // Its context is only 31 characters long, so it can still fit after the large ones have used up
  // most of the budget.
  detailed.back().provenance = provenance_with("short");
  auto packed = select_memory_vocabulary_for_prompt(remember(detailed));
  ASSERT_TRUE(packed);
  auto json = core::Json::parse(packed->json);
  // Nine terms and the frame take 70 characters, and six contexts with their commas 3,395, which
  // makes 3,465. A seventh large one would need 566 more. The short one needs 32 and ends at
  // 3,497.
  ASSERT_EQ(json["contexts"].size(), 7u);  // six of 565 characters; the seventh would pass 4000
  // 360 characters of two bytes each are 720 bytes, so the cut falls between characters and not
  // inside one.
  EXPECT_EQ(json["contexts"][0]["example"], accents.substr(0, 720));
  EXPECT_EQ(json["contexts"][0]["meeting_title"], std::string(160, 'y'));
  EXPECT_EQ(json["contexts"][5]["term"], "e5");
  // e6 and e7 were passed over. Contexts, unlike terms, go on being tried after one fails to fit.
  EXPECT_EQ(json["contexts"][6]["term"], "e8");
  EXPECT_LE(core::utf8_to_code_points(packed->json).size(), kPromptVocabularyCharacters);
}

TEST(PromptVocabularyNormalTest, Meanings) {
  EXPECT_EQ(normalize_vocabulary_term("  a\tb \n c "), "a b c");
  EXPECT_EQ(normalize_vocabulary_term(std::string(240, 'm')), std::string(240, 'm'));
  // The raw text has 245 characters, but the six in the middle fold into one space. The limit of
  // 240 applies after folding.
  EXPECT_EQ(normalize_vocabulary_term(std::string(120, 'm') + "   \n  " + std::string(119, 'm')).value().size(), 240u);
  // A text that is too long is refused, not cut.
  EXPECT_FALSE(normalize_vocabulary_term(std::string(241, 'm')));
  EXPECT_FALSE(normalize_vocabulary_term("bell\a"));
  // U+0085 is a control character that also counts as white space, so it becomes a space, while
  // the bell above makes the whole text unusable.
  EXPECT_EQ(normalize_vocabulary_term("c1\u0085x"), "c1 x");
}

}  // namespace
}  // namespace quorvil::memory
