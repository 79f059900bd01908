// The checks a vocabulary change passes against the panel's rows: the named row, collisions of a
// new spelling, where an addition lands (the 200-term limit included) and the drafts a review
// confirms.
#include <gtest/gtest.h>

#include "vocabulary_commands/vocabulary_change_checks.h"

namespace quorvil::vocabulary_commands {
namespace {

using memory::MemoryEntryKind;
using vocabulary::SessionTermKind;

// A row whose `previous` equals its current term, so nothing about it looks edited.
// `view_row("Jon", "John")` is a term heard as Jon and shown as John; giving the same word twice
// makes a row that was never respelt.
MemoryViewEntry view_row(std::string original, std::string term, bool pending = false,
                         MemoryEntryKind kind = MemoryEntryKind::Name) {
  MemoryViewEntry row;
  // `term` is copied here and moved into `previous` two lines down, so this line has to come first
  // or the entry would get an emptied string.
  row.entry = {term, kind, memory::MemorySource::UserEdit, std::nullopt};
  row.original = std::move(original);
  row.previous = std::move(term);
  row.pending = pending;
  return row;
}

// Rows Term0, Term1 and so on, all unrespelt. The spellings differ from each other, so `count` is
// the number of distinct terms, and a case can name one of them, such as Term7.
std::vector<MemoryViewEntry> numbered_rows(std::size_t count) {
  std::vector<MemoryViewEntry> rows;
  for (std::size_t i = 0; i < count; ++i) rows.push_back(view_row("Term" + std::to_string(i), "Term" + std::to_string(i)));
  return rows;
}

// One addition and either its refusal or its plan. The planned fields are read only when `error`
// is empty, so a refused case leaves them at their defaults.
struct AdditionCase {
  const char* name;
  std::vector<MemoryViewEntry> rows;
  std::string term;
  std::optional<std::string> original;
  std::string error;  // empty: planned
  std::string planned_original = {};
  std::string planned_previous = {};
  bool lands_on_a_row = false;
};

// The limit counts new terms only: Acme is planned beside 199 rows and refused beside 200, while
// TERM7 still passes beside 200 because it lands on Term7. Without an original the plan takes the
// row's spellings (Term7, or Jon and John); with one, as for "akme", it keeps the spelling the
// caller gave.
const AdditionCase kAdditions[] = {
    {"TwoSpacesInTheTerm", {}, "Acme  Corp", std::nullopt, "memory:invalid_correction"},
    {"OriginalNotNormal", {}, "Acme", " acme", "memory:invalid_correction"},
    {"NewTermBeside199Rows", numbered_rows(199), "Acme", std::nullopt, "", "Acme", "Acme"},
    {"NewTermBeside200Rows", numbered_rows(200), "Acme", std::nullopt, "memory:invalid_correction"},
    {"AKnownTermBeside200Rows", numbered_rows(200), "TERM7", std::nullopt, "", "Term7", "Term7", true},
    {"AnotherTermsRespellingInOtherCase", {view_row("Jon", "John")}, "JOHN", "Jonny", "memory:vocabulary_merge_conflict"},
    {"TheRespeltTermItself", {view_row("Jon", "John")}, "JOHN", std::nullopt, "", "Jon", "John", true},
    {"HeardSpellingOfAnUnchangedRow", {view_row("Akme", "Akme")}, "Acme", "akme", "", "akme", "akme", true},
};

class TermAdditionPlanTest : public ::testing::TestWithParam<AdditionCase> {};

TEST_P(TermAdditionPlanTest, LandsOrIsRefused) {
  const auto& c = GetParam();
  auto plan = plan_term_addition(c.rows, c.term, c.original, SessionTermKind::Name);
  // A refused case ends here, since a failed plan holds no value for the checks below to read.
  if (!c.error.empty()) {
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().message, c.error);
    return;
  }
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(plan->original, c.planned_original);
  EXPECT_EQ(plan->previous, c.planned_previous);
  // The plan carries the term as typed, so JOHN stays JOHN although its row says John.
  EXPECT_EQ(plan->term, c.term);
  EXPECT_EQ(plan->row.has_value(), c.lands_on_a_row);
}

// gtest accepts only letters, digits and underscores in these names and requires them to be
// unique, so a new case needs such a name too.
INSTANTIATE_TEST_SUITE_P(Cases, TermAdditionPlanTest, ::testing::ValuesIn(kAdditions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VocabularyChangeChecks, MergeConflicts) {
  const std::vector<MemoryViewEntry> rows = {view_row("Jon", "John"), view_row("Akme", "Acme", true)};
  struct Case {
    std::string original, term;
    MemoryEntryKind kind;
    bool aliases;
    bool conflict;
  };
  const Case cases[] = {
      {"Jonny", "John", MemoryEntryKind::Name, false, false},  // the same bytes and kind
      {"Jonny", "john", MemoryEntryKind::Name, false, true},   // another case
      {"Jonny", "John", MemoryEntryKind::Term, false, true},   // another kind
      {"Jonny", "John", MemoryEntryKind::Name, true, true},    // with aliases
      {"Acmee", "Acme", MemoryEntryKind::Name, false, true},   // a row waiting for review
      {"Jon", "JOHN", MemoryEntryKind::Term, true, false},     // its own row
  };
  for (const auto& c : cases) {
    // The result holds a value when the term may be used, so `!checked` is true exactly for a
    // conflict.
    auto checked = check_term_merge_conflict(rows, c.original, c.term, c.kind, c.aliases);
    EXPECT_EQ(!checked, c.conflict) << c.original << " -> " << c.term;
    if (!checked) {
      EXPECT_EQ(checked.error().message, "memory:vocabulary_merge_conflict");
    }
  }
}

TEST(VocabularyChangeChecks, TheNamedRowAndTheReviewedDrafts) {
  const std::vector<MemoryViewEntry> rows = {view_row("Jon", "John")};
  ASSERT_TRUE(find_view_entry(rows, "Jon", "John"));
  // Both spellings are compared byte for byte. The last pair fails because John is that row's term
  // and not the spelling it was heard as.
  for (const auto& [original, expected] : {std::pair{"Jon", "JOHN"}, std::pair{"jon", "John"}, std::pair{"John", "John"}}) {
    auto found = find_view_entry(rows, original, expected);
    ASSERT_FALSE(found) << original << " " << expected;
    EXPECT_EQ(found.error().message, "memory:stale_correction");
  }
  const std::vector<meeting_vocabulary::VocabularyDraft> drafts = {
      {"Acme", "Acme", "Acme", SessionTermKind::Term, false},
      {"Jon", "Jon", "John", SessionTermKind::Name, false},
      {"Bo", "Bo", "Bo", SessionTermKind::Name, false}};
  // Only Acme is both named and unchanged from its original. John is named but respelt from Jon,
  // Bo is unchanged but not named, and Nobody matches no draft and is passed over without an
  // error.
  EXPECT_EQ(select_reviewable_terms(drafts, {"John", "Acme", "Nobody"}), std::vector<std::string>{"Acme"});
}

}  // namespace
}  // namespace quorvil::vocabulary_commands
