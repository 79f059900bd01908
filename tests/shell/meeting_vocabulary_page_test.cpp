// The opened meeting's Vocabulary panel under a private X server, opened from the meeting's
// header: the meeting's own names and terms listed as the person added them, newest first,
// with their marks; "Correct in this meeting" previewed with its counts and applied, after
// which the transcript, the summary and the panel show the settled spelling; a change asked
// for while the meeting is being processed reaches the error dialog with its text and its
// plain sentence.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "memory/memory_store.h"
#include "memory/vocabulary_file.h"
#include "storage/session_record.h"
#include "support/meeting_window_fixture.h"
#include "support/web_view_picture.h"
#include "vocabulary/session_vocabulary.h"

namespace quorvil::sessions {
namespace {

using core::Json;
using vocabulary::SessionTermKind;
using vocabulary::SessionTermSource;

// Both ids spell the local date and time of the created_at given with them: 2026-03-10_090000 goes
// with 2026-03-10T09:00:00+01:00. Keep the pairs in step when changing either.
constexpr const char* kVocabularyMeeting = "2026-03-10_090000";
constexpr const char* kLaterVocabularyMeeting = "2026-03-11_090000";
// The refusal reaches the dialog in two parts: this code is expected in .error-text, the sentence
// below it in .error-advice. Both are compared whole, so rewording the sentence in the program
// fails both tests here.
constexpr const char* kBusyRefusal = "memory:meeting_busy";
constexpr const char* kBusySentence =
    "The vocabulary cannot change while this meeting is recorded or processed, or while a recording, a chat "
    "answer or a transcription runs. Try again when it has finished.";

// Reads textContent, so a term holding markup compares equal only if the page shows its tags as
// plain characters.
const char* kRowTerms =
    "return Array.from(document.querySelectorAll('[data-testid=\"vocabulary-term\"]')).map(e => e.textContent);";
const char* kRowHints =
    "return Array.from(document.querySelectorAll('[data-testid=\"vocabulary-row-hint\"]')).map(e => e.textContent);";
const char* kDialogTexts =
    "return Array.from(document.querySelectorAll('[data-testid=\"error-dialog\"] .error-text')).map(e => e.textContent);";
const char* kDialogSentences =
    "return Array.from(document.querySelectorAll('[data-testid=\"error-dialog\"] .error-advice')).map(e => e.textContent);";
const char* kPreviewCounts =
    "return Array.from(document.querySelectorAll('[data-testid=\"vocabulary-preview-count\"]')).map(e => e.textContent);";
// A missing line gives null instead of a script error, so the query can be asked before the
// transcript is on the page.
const char* kFirstLine =
    "return document.querySelector('.meetings-line[data-line-id=\"p1\"] .meetings-text')?.textContent ?? null;";
// Takes the paragraphs inside the notes only. For the summary "## Plan" with one bullet the answer
// holds just the bullet's text, not the heading.
const char* kSummaryNotes =
    "return Array.from(document.querySelectorAll('.meetings-note p')).map(e => e.textContent);";

// Each test writes its meetings to disk first, opens the panel through the real page, and then
// changes the stored state underneath it with set_state. The asserting helpers return void, as
// gtest's ASSERT macros require, and a failed ASSERT leaves only the helper: the test body goes
// on.
class MeetingVocabularyPageTest : public MeetingWindowTest {
 protected:
  // A summarised meeting whose transcript and summary say "jon", with these names and terms.
  void make_jon_meeting(const std::vector<vocabulary::SessionTerm>& terms, const std::string& id = kVocabularyMeeting,
                        const std::string& created_at = "2026-03-10T09:00:00+01:00") {
    // "jon" stands once in the transcript line and once in the summary, while the summary's
    // heading and the rest of its bullet lack it. The preview's "1 in the transcript, 1 in the
    // summary" depends on these two texts.
    make_summarised_meeting(id, created_at, "jon joins the call.", "## Plan\n- Ask jon about Kubernetes.\n");
    write(data(id) / "vocabulary.json", vocabulary::session_vocabulary_json(terms));
  }
  // Works from two starting points: with the chat window already open it goes back from the opened
  // meeting to the list, otherwise it opens the window. A second call therefore needs a meeting to
  // be open on the page.
  void open_panel(const std::string& id = kVocabularyMeeting) {
    if (host->shell().window_exists("chatbot")) {
      click(".meetings-back");
    } else {
      auto shown = host->open_shown("chatbot", {120, 60});
      ASSERT_TRUE(shown) << shown.error().message;
    }
    const std::string row = std::string(".meetings-row[data-meeting-id=\"") + id + "\"]";
    ASSERT_TRUE(shows("return document.querySelector('" + row + "') !== null;", true));
    click(row);
    click("[data-testid=\"vocabulary-open\"]");
    // Waits for at least one row, so the meeting must have been made with one or more terms; an
    // empty vocabulary would fail here.
    ASSERT_TRUE(shows("return document.querySelectorAll('[data-testid=\"vocabulary-row\"]').length > 0;", true));
  }
  // Rewrites only the state in the stored record, keeping its other fields, and emits no event to
  // the window. The page keeps what it has loaded, and the refusal has to come from the program
  // when the change is asked for.
  void set_state(storage::SessionState state, const std::string& id = kVocabularyMeeting) {
    auto record = storage::load_session_metadata(root(), id);
    ASSERT_TRUE(record);
    record->state = state;
    ASSERT_TRUE(storage::save_session_metadata(root(), *record));
  }
  // Types `value` into the input of `selector` as a person would.
  void type_into(const std::string& selector, const std::string& value) {
    // The setter is taken from the prototype because a page framework may put its own value
    // property on the element, which a plain assignment would go through and so hide the change.
    // The bubbling input event then announces it. Json::dump quotes and escapes the value as a
    // script string; the selector is pasted between single quotes and must contain none.
    ASSERT_TRUE(host->eval("chatbot", "const el = document.querySelector('" + selector + "');"
                                      "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')"
                                      ".set.call(el, " + Json(value).dump() + ");"
                                      "el.dispatchEvent(new Event('input', {bubbles: true})); return 1;"));
  }
  void scroll_to(const std::string& selector) {
    ASSERT_TRUE(host->eval("chatbot", "document.querySelector('" + selector +
                                          "').scrollIntoView({block: 'start'}); return 1;"));
  }
  void expect_busy_refusal() {
    ASSERT_TRUE(shows(kDialogTexts, Json::array({kBusyRefusal})));
    EXPECT_TRUE(shows(kDialogSentences, Json::array({kBusySentence})));
  }
};

TEST_F(MeetingVocabularyPageTest, ListsTheMeetingsTermsAndShowsARefusal) {
  // Stored oldest first, and the page lists them the other way round, so "jon" comes last. The
  // second entry has a heard form that differs from its spelling, which is what gives its row the
  // "heard as" hint. The third holds tags to show that a term is never rendered as markup.
  make_jon_meeting({{"jon", "jon", SessionTermKind::Name, SessionTermSource::Manual, false},
                    {"Kubernetis", "Kubernetes", SessionTermKind::Term, SessionTermSource::UserEdit, false},
                    {"<i>Helm</i>", "<i>Helm</i>", SessionTermKind::Term, SessionTermSource::Manual, false}});
  open_panel();
  ASSERT_TRUE(shows(kRowTerms, Json::array({"<i>Helm</i>", "Kubernetes", "jon"})));
  EXPECT_TRUE(shows(kRowHints, Json::array({"Term \u00b7 Added by you",
                                            "Term \u00b7 Your spelling \u00b7 heard as \u201cKubernetis\u201d",
                                            "Name \u00b7 Added by you"})));
  // Complements the row texts above: had the tags in "<i>Helm</i>" been parsed, an i element would
  // exist in the panel.
  EXPECT_TRUE(shows("return document.querySelectorAll('[data-testid=\"vocabulary-panel\"] i').length;", 0));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"vocabulary-undo\"]').disabled;", true));
  scroll_to("[data-testid=\"vocabulary-panel\"]");
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-vocabulary-panel",
                                {"[data-testid=\"vocabulary-row\"]", "[data-testid=\"vocabulary-add-form\"]"}));

  // The meeting goes back to processing; removing "jon" behind the confirmation is refused.
  set_state(storage::SessionState::Processing);
  // The remove buttons share one test id, so the row is picked by position: index 2 is "jon" in
  // the newest-first order asserted above. Adding a term to the fixture shifts this index.
  ASSERT_TRUE(host->eval("chatbot", "document.querySelectorAll('[data-testid=\"vocabulary-remove-open\"]')[2].click(); return 1;"));
  ASSERT_TRUE(shows("return document.querySelector('[data-testid=\"vocabulary-remove-confirm\"] p')?.textContent ?? null;",
                    "Remove \u201cjon\u201d from this meeting's vocabulary?"));
  click("[data-testid=\"vocabulary-remove-yes\"]");
  expect_busy_refusal();
  // The refused removal must leave the list whole, in the same order.
  EXPECT_TRUE(shows(kRowTerms, Json::array({"<i>Helm</i>", "Kubernetes", "jon"})));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-vocabulary-refusal",
                                {"[data-testid=\"error-dialog\"]", "[data-testid=\"vocabulary-row\"]"}));
  (void)host->shell().close_window("chatbot");
}

// "Correct in this meeting" for "jon": the preview counts the places, applying respells the
// transcript, the summary and the panel and teaches the memory "John"; the same correction on
// a meeting being processed is refused.
TEST_F(MeetingVocabularyPageTest, CorrectsASpellingInTheMeetingAndRefusesItWhileProcessing) {
  const std::vector<vocabulary::SessionTerm> jon = {
      {"jon", "jon", SessionTermKind::Name, SessionTermSource::Manual, false}};
  make_jon_meeting(jon);
  // The second meeting is written before the window opens, so its row is already there when the
  // test returns to the list.
  make_jon_meeting(jon, kLaterVocabularyMeeting, "2026-03-11T09:00:00+01:00");
  open_panel();
  ASSERT_TRUE(shows(kFirstLine, "jon joins the call."));
  click("[data-testid=\"vocabulary-correct-open\"]");
  type_into("[data-testid=\"vocabulary-correction-canonical\"]", "John");
  click("[data-testid=\"vocabulary-correction-preview\"]");
  ASSERT_TRUE(shows(kPreviewCounts,
                    Json::array({"\u201cjon\u201d \u2192 \u201cJohn\u201d: 1 in the transcript, 1 in the summary"})));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"vocabulary-correction-apply\"]').textContent;",
                    "Correct to \u201cJohn\u201d"));
  scroll_to("[data-testid=\"vocabulary-correction\"]");
  EXPECT_TRUE(testing::pictured(
      *host, "chatbot", "meeting-vocabulary-correction-preview",
      {"[data-testid=\"vocabulary-preview\"]", "[data-testid=\"vocabulary-preview-count\"]"}));

  click("[data-testid=\"vocabulary-correction-apply\"]");
  // The respelled row is awaited first because it marks the correction as done; the transcript,
  // summary and stored memory are looked at only after it.
  ASSERT_TRUE(shows(kRowTerms, Json::array({"John"})));
  EXPECT_TRUE(shows(kFirstLine, "John joins the call."));
  EXPECT_TRUE(shows(kSummaryNotes, Json::array({"Ask John about Kubernetes."})));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"vocabulary-correction\"]') === null;", true));
  // Read back from the stored memory, not from the page. Any entry with the term will do, so the
  // check does not depend on order or on other entries.
  auto remembered = memory::load_memory(memory::memory_dir(kUser));
  ASSERT_TRUE(remembered);
  EXPECT_TRUE(std::ranges::any_of(remembered->entries, [](const auto& entry) { return entry.term == "John"; }));
  scroll_to("[data-testid=\"vocabulary-panel\"]");
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-vocabulary-corrected",
                                {"[data-testid=\"vocabulary-row\"]", ".meetings-note"}));

  // The later meeting, still saying "jon", goes back to processing before the preview.
  open_panel(kLaterVocabularyMeeting);
  click("[data-testid=\"vocabulary-correct-open\"]");
  type_into("[data-testid=\"vocabulary-correction-canonical\"]", "John");
  // Set after the form is open and filled, so the refusal is met at the preview step, before there
  // is anything to apply.
  set_state(storage::SessionState::Processing, kLaterVocabularyMeeting);
  click("[data-testid=\"vocabulary-correction-preview\"]");
  expect_busy_refusal();
  // Correcting the first meeting taught the memory "John", yet this meeting's own text must still
  // say "jon": neither that nor the refused preview may respell it.
  EXPECT_TRUE(shows(kFirstLine, "jon joins the call."));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"vocabulary-preview\"]') === null;", true));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-vocabulary-correction-refusal",
                                {"[data-testid=\"error-dialog\"]", "[data-testid=\"vocabulary-correction\"]"}));
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::sessions
