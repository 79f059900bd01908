// Reading the final answer's vocabulary scores against a meeting: the block and its answers,
// the checks that refuse the whole block, and the rules that support or reject each term.
#include "meeting_vocabulary/vocabulary_scores.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvil::meeting_vocabulary {
namespace {

using memory::MemorySource;

// Fields not named here keep their defaults. The id matters beyond labelling: a term's provenance
// names the line its quote was found in, so ids must stay unique within a transcript.
storage::TranscriptLine said(std::string id, std::string speaker, std::string text) {
  storage::TranscriptLine line;
  line.id = std::move(id);
  line.speaker = std::move(speaker);
  line.text = std::move(text);
  return line;
}

// The one meeting the cases are judged against; the results depend on how many lines hold each
// term. "Zed Shaw" stands in l6 alone, so it has too few passages, while "Quarterly Business
// Review" stands in l1 and l4 and passes. "Kubernetes" reaches two lines only because the note
// below corrects l3. Adding or rewording a line can therefore change the result of cases that
// don't mention it.
VocabularyScoringContext meeting() {
  VocabularyScoringContext context;
  context.evidence = "e";
  context.policy = "p";
  context.session_id = "m1";
  // The two spaces in l1 are deliberate: the quote "We meet for the Quarterly" has one space and
  // must still be found. Ada Lovelace speaks l1 without being named in it and is named by Bo in
  // l8, which separates a speaker's own line from a mention.
  context.transcript = {
      said("l1", "Ada Lovelace", "We meet for the  Quarterly Business Review on Friday."),
      said("l2", "Bo", "The QBR deck is ready. Not the same as QBR, also known as the review."),
      said("l3", "Bo", "The Kubernets cluster is down again."),
      said("l4", "Cy", "Kubernetes runs the Quarterly Business Review service."),
      said("l5", "Cy", "GRAFANA dashboards are slow."),
      said("l6", "Cy", "Zed Shaw joins next week. Kay, called Katherine, too."),
      said("l7", "speaker_3", "I agree with that."),
      said("l8", "Bo", "Thanks Ada Lovelace for the notes."),
  };
  // With this note applied, l3 reads "The Kubernetes cluster is down again.", so a quote in the
  // corrected spelling is found there. The term then reports Correction as its source and
  // "Kubernets" as its original.
  context.correction_notes = {vocabulary::CorrectionNote{"Kubernets", "Kubernetes", "heard wrong", {}, {}}};
  // Lower case here, upper case in l5 and capitalised in the answer: the existing_memory exemption
  // has to hold across all three spellings.
  context.memory_entries = {memory::MemoryEntry{"grafana", memory::MemoryEntryKind::Term, MemorySource::Manual, {}}};
  // The placeholder name is verified too, so its case shows that verification alone doesn't carry
  // a term: speaker_3 gets the exemption and is still rejected as unsupported.
  context.verified_speakers = {"Ada Lovelace", "speaker_3"};
  return context;
}

// Text stands before the opening tag so that the block has to be located rather than assumed at
// the start. The cases with doubled tags append a further tag to this result.
std::string block(const std::string& answers) { return "Summary text.\n<vocabulary_scores>\n" + answers + "\n</vocabulary_scores>"; }

// Nothing is escaped, so term and quote must not contain double quotes or backslashes. The aliases
// argument is raw JSON and is inserted as it stands; when it is empty the key is left out, which
// is a valid answer.
std::string answer(const std::string& term, const std::string& kind, const std::string& role, const std::string& quote,
                   const std::string& aliases = "") {
  // The score is fixed at 80, a value the evaluation accepts. Cases about the score itself write
  // their JSON by hand.
  std::string out = R"({"term":")" + term + R"(","kind":")" + kind + R"(","role":")" + role + R"(","score":80,"quote":")" +
                    quote + "\"";
  if (!aliases.empty()) out += ",\"aliases\":" + aliases;
  return out + "}";
}

// A JSON array of identical answers, with a comma before each but the first. As the evaluation
// returns 64 terms for 64 copies, repeated answers count one by one towards the limit and are not
// merged.
std::string repeated(std::size_t count) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) out += (i ? "," : "") + answer("Zed Shaw", "name", "person", "Zed Shaw joins");
  return out + "]";
}

// What a case expects of the evaluation and of its first term.
struct Expected {
  std::string error;  // empty: the evaluation succeeds
  // Compared only when no error is expected, like the fields below it.
  std::size_t terms = 1;
  // Unset means the term is accepted.
  std::optional<std::string> rejection;
  // Independent of the rejection: a verified speaker with an unsupported quote carries both.
  std::optional<std::string> exemption;
  // The number of aliases that were kept, not the number offered in the answer.
  std::size_t aliases = 0;
  MemorySource source = MemorySource::Terminology;
  std::string original;  // empty: the term itself

  // The setters return a reference so that calls chain on the temporary from eligible(). The table
  // copies the result before that temporary dies; binding the returned reference to a name instead
  // would leave it dangling.
  Expected& count(std::size_t n) { terms = n; return *this; }
  Expected& rejected(std::string why) { rejection = std::move(why); return *this; }
  Expected& exempt(std::string why) { exemption = std::move(why); return *this; }
  Expected& with_aliases(std::size_t n) { aliases = n; return *this; }
  // The spelling is given only when a correction changed the term; left empty, the original is
  // expected to equal the term.
  Expected& from(MemorySource kind, std::string spelling = "") { source = kind; original = std::move(spelling); return *this; }
};
// The defaults describe an accepted term: one term, no rejection, no exemption, no aliases, found
// by terminology.
Expected eligible() { return Expected{}; }
// A non-empty error makes the test compare the message alone and ignore the other fields.
Expected fails(std::string_view error) {
  Expected out;
  out.error = std::string(error);
  return out;
}

struct ScoreCase {
  const char* name;
  // The complete text handed to the evaluation, so a case can also leave out or damage the tags.
  std::string text;
  Expected expected;
};

// The alias quote holds "QBR" but not the full term, and no phrase such as "also known as" links
// them. The alias is kept because QBR is the initials of the entry and its kind is "term"; the
// same alias on a "name" is dropped.
const std::string kQbr = answer("Quarterly Business Review", "term", "specific_entity", "Quarterly Business Review on Friday",
                                R"([{"term":"QBR","quote":"The QBR deck is ready."}])");

// A malformed answer refuses the whole block, whereas a well-formed answer with weak support only
// has its own term rejected. An alias has both outcomes as well: one with two spaces in its
// spelling refuses the block, while one without support is dropped and its term stays.
TEST(VocabularyScoresTest, EdgeCases) {
  // Limits are tested from both sides where they are exact: 64 answers pass and 65 fail, a quote
  // of 240 characters is merely not found and one of 241 is invalid. Five aliases are one too
  // many. An unknown key, a duplicate key and a missing quote each fail the parse, yet the
  // positional array form is accepted beside the object form.
  const std::vector<ScoreCase> cases = {
      {"unclosed block runs to the end", "<vocabulary_scores>[]", eligible().count(0)},
      {"two opening tags", block("[]") + "<vocabulary_scores>", fails(kScoresOmitted)},
      {"two closing tags", block("[]") + "</vocabulary_scores>", fails(kScoresOmitted)},
      {"no block", "Just a summary.", fails(kScoresOmitted)},
      {"empty array", block("[]"), eligible().count(0)},
      {"64 answers", block(repeated(64)), eligible().count(64).rejected("insufficient_passages")},
      {"65 answers", block(repeated(65)), fails(kTooManyCandidates)},
      {"not json", block("[{"), fails(kScoresInvalid)},
      {"not an array", block(R"({"term":"x"})"), fails(kScoresInvalid)},
      {"text after the array", block("[] and more"), fails(kScoresInvalid)},
      {"unknown key", block(R"([{"term":"Zed Shaw","kind":"name","role":"person","score":80,"quote":"Zed","why":1}])"),
       fails(kScoresInvalid)},
      {"duplicate key", block(R"([{"term":"a","term":"b","kind":"name","role":"person","score":80,"quote":"Zed"}])"),
       fails(kScoresInvalid)},
      {"missing quote", block(R"([{"term":"Zed Shaw","kind":"name","role":"person","score":80}])"),
       fails(kScoresInvalid)},
      {"score 30", block(R"([{"term":"Zed Shaw","kind":"name","role":"person","score":30,"quote":"Zed"}])"),
       fails(kScoresInvalid)},
      {"unknown role", block(R"([{"term":"Zed Shaw","kind":"name","role":"boss","score":80,"quote":"Zed"}])"),
       fails(kScoresInvalid)},
      {"array form", block(R"([["Zed Shaw","name","person",95,"Zed Shaw joins"]])"), eligible().rejected("insufficient_passages")},
      {"two spaces in the term", block("[" + answer("Zed  Shaw", "name", "person", "Zed Shaw joins") + "]"),
       fails(kInvalidSpelling)},
      {"quote of 240 characters", block("[" + answer("Zed Shaw", "name", "person", std::string(240, 'z')) + "]"),
       eligible().rejected("unsupported_quote")},
      {"quote of 241 characters", block("[" + answer("Zed Shaw", "name", "person", std::string(241, 'z')) + "]"),
       fails(kInvalidSpelling)},
      {"quote of blanks", block("[" + answer("Zed Shaw", "name", "person", "   ") + "]"),
       fails(kInvalidSpelling)},
      {"five aliases",
       block("[" + answer("Zed Shaw", "name", "person", "Zed Shaw joins",
                          R"([{"term":"a","quote":"q"},{"term":"b","quote":"q"},{"term":"c","quote":"q"},)"
                          R"({"term":"d","quote":"q"},{"term":"e","quote":"q"}])") +
             "]"),
       fails(kInvalidAlias)},
      {"alias with two spaces",
       block("[" + answer("Zed Shaw", "name", "person", "Zed Shaw joins", R"([{"term":"Z  S","quote":"q"}])") + "]"),
       fails(kInvalidAlias)},
      {"alias equal to the term is skipped",
       block("[" + answer("Zed Shaw", "name", "person", "Zed Shaw joins", R"([{"term":"zed shaw","quote":"Zed Shaw joins"}])") +
             "]"),
       eligible().rejected("insufficient_passages")},
      {"a denial wins over a relation",
       block("[" + answer("Quarterly Business Review", "term", "specific_entity", "Quarterly Business Review on Friday",
                          R"([{"term":"QBR","quote":"Not the same as QBR, also known as the review."}])") +
             "]"),
       eligible()},
      {"an abbreviation of a term needs no phrase", block("[" + kQbr + "]"), eligible().with_aliases(1)},
      {"a name's alias needs a phrase",
       block("[" + answer("Quarterly Business Review", "name", "person", "Quarterly Business Review on Friday",
                          R"([{"term":"QBR","quote":"The QBR deck is ready."}])") +
             "]"),
       eligible()},
      {"a name's alias with a phrase",
       block("[" + answer("Kay", "name", "person", "Kay, called Katherine", R"([{"term":"Katherine","quote":"Kay, called Katherine, too."}])") +
             "]"),
       eligible().rejected("insufficient_passages").with_aliases(1)},
      {"a person as a term", block("[" + answer("Zed Shaw", "term", "person", "Zed Shaw joins") + "]"),
       eligible().rejected("ineligible_role")},
      {"a generic concept", block("[" + answer("dashboards", "term", "generic_concept", "GRAFANA dashboards") + "]"),
       eligible().rejected("ineligible_role")},
      {"a contextual value", block("[" + answer("Friday", "term", "contextual_value", "Review on Friday") + "]"),
       eligible().rejected("ineligible_role")},
      {"an uncertain term", block("[" + answer("Friday", "term", "uncertain", "Review on Friday") + "]"),
       eligible().rejected("ineligible_role")},
      {"a new name in one passage", block("[" + answer("Zed Shaw", "name", "person", "Zed Shaw joins") + "]"),
       eligible().rejected("insufficient_passages")},
      {"a remembered term in another case", block("[" + answer("Grafana", "term", "specific_entity", "GRAFANA dashboards") + "]"),
       eligible().exempt("existing_memory")},
      {"a verified speaker in one passage", block("[" + answer("Ada Lovelace", "name", "person", "Thanks Ada Lovelace") + "]"),
       eligible().exempt("verified_speaker").from(MemorySource::Speaker)},
      {"a quote the transcript does not hold", block("[" + answer("Ada Lovelace", "name", "person", "Ada Lovelace said") + "]"),
       eligible().rejected("unsupported_quote").exempt("verified_speaker").from(MemorySource::Speaker)},
      {"a term in two passages", block("[" + answer("Quarterly Business Review", "term", "specific_entity", "Quarterly Business Review service") + "]"),
       eligible()},
      {"a quote found after the notes",
       block("[" + answer("Kubernetes", "term", "specific_entity", "The Kubernetes cluster is down") + "]"),
       eligible().from(MemorySource::Correction, "Kubernets")},
      {"a speaker's own line without the name",
       block("[" + answer("Ada Lovelace", "name", "person", "We meet for the Quarterly") + "]"),
       eligible().exempt("verified_speaker").from(MemorySource::Speaker)},
      {"a placeholder speaker's own line", block("[" + answer("speaker_3", "name", "person", "I agree with that.") + "]"),
       eligible().rejected("unsupported_term").exempt("verified_speaker").from(MemorySource::Speaker)},
  };
  // Built once and const, so no case can influence the next through the context.
  const auto context = meeting();
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto selection = evaluate_vocabulary_scores(context, test.text, 1);
    // An expected failure has no selection to look into, so the case ends here and the loop moves
    // on.
    if (!test.expected.error.empty()) {
      ASSERT_FALSE(selection);
      EXPECT_EQ(selection.error().message, test.expected.error);
      continue;
    }
    // ASSERT leaves the whole test, so cases after a failed one don't run; EXPECT lets them go on.
    // It is needed here because the lines below dereference the selection.
    ASSERT_TRUE(selection) << selection.error().message;
    // Evidence and policy must come back exactly as the context gave them.
    EXPECT_EQ(selection->evidence, "e");
    EXPECT_EQ(selection->policy, "p");
    ASSERT_EQ(selection->terms.size(), test.expected.terms);
    // front() on an empty list would be undefined behaviour.
    if (test.expected.terms == 0) continue;
    // Only the first term is inspected, which suffices for the 64 answers because they are
    // identical.
    const auto& term = selection->terms.front();
    EXPECT_EQ(term.rejection, test.expected.rejection);
    EXPECT_EQ(term.frequency_exemption, test.expected.exemption);
    // A term without provenance counts as having no aliases.
    EXPECT_EQ(term.provenance ? term.provenance->aliases.size() : 0, test.expected.aliases);
    EXPECT_EQ(term.source, test.expected.source);
    EXPECT_EQ(term.original, test.expected.original.empty() ? term.term : test.expected.original);
    // Provenance records where the quote was found, so it is missing exactly when the quote was
    // not. An accepted term must have it, since an unset rejection also differs from the string; a
    // term with too few passages has it too.
    EXPECT_EQ(term.provenance.has_value(), term.rejection != "unsupported_quote");
  }
}

// A line that holds a line break is corrected on its own; its quote is found across the break.
TEST(VocabularyScoresTest, ALineWithALineBreak) {
  auto context = meeting();
  // The misspelling stands directly before the break, so the note has to apply inside the line and
  // the quote's plain space has to match the line break.
  context.transcript.push_back(said("l9", "Cy", "Restart the Kubernets\ncluster tonight."));
  auto selection = evaluate_vocabulary_scores(
      context, block("[" + answer("Kubernetes", "term", "specific_entity", "Restart the Kubernetes cluster") + "]"), 1);
  ASSERT_TRUE(selection) << selection.error().message;
  ASSERT_EQ(selection->terms.size(), 1u);
  EXPECT_EQ(selection->terms[0].rejection, std::nullopt);
  // Asserted because the next line dereferences it.
  ASSERT_TRUE(selection->terms[0].provenance);
  // std::get throws if the location is of another alternative, so this also checks that the term
  // was placed in a meeting.
  EXPECT_EQ(std::get<memory::MeetingLocation>(selection->terms[0].provenance->added.location).item_id, "l9");
  // Three lines hold the term once the note is applied: l3 and l9 through the correction, l4 as
  // written.
  EXPECT_EQ(selection->terms[0].transcript_passages, 3u);
}

TEST(VocabularyScoresTest, InitialsAndMentions) {
  EXPECT_EQ(initials_of("Quarterly Business Review"), "QBR");
  // A single word in capitals is its own initials, not just "Q", so an abbreviation can be
  // compared with itself.
  EXPECT_EQ(initials_of("QBR"), "QBR");
  // A hyphen starts a new word and the letters are raised to capitals.
  EXPECT_EQ(initials_of("quarterly business-review"), "QBR");
  // Capitals are formed for non-ASCII letters as well.
  EXPECT_EQ(initials_of("école normale"), "ÉN");
  // Letter case is ignored, but the spelling must stand as a whole word: a following "s" or a
  // preceding underscore makes it part of another word.
  EXPECT_TRUE(quote_mentions_spelling("ask the qbr team", "QBR"));
  EXPECT_FALSE(quote_mentions_spelling("QBRs are due", "QBR"));
  EXPECT_FALSE(quote_mentions_spelling("my_QBR", "QBR"));
}

}  // namespace
}  // namespace quorvil::meeting_vocabulary
