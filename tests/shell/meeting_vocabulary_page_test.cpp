// The opened meeting's Vocabulary panel under a private X server, opened from the meeting's
// header: the meeting's own names and terms listed as the person added them, newest first,
// with their marks; a change asked for while the meeting is being processed reaches the error
// dialog with its text and its plain sentence.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "storage/session_record.h"
#include "support/meeting_window_fixture.h"
#include "support/web_view_picture.h"
#include "vocabulary/session_vocabulary.h"

namespace quorvil::sessions {
namespace {

using core::Json;
using vocabulary::SessionTermKind;
using vocabulary::SessionTermSource;

constexpr const char* kVocabularyMeeting = "2026-03-10_090000";
constexpr const char* kBusyRefusal = "memory:meeting_busy";
constexpr const char* kBusySentence =
    "The vocabulary cannot change while this meeting is recorded or processed, or while a recording, a chat "
    "answer or a transcription runs. Try again when it has finished.";

const char* kRowTerms =
    "return Array.from(document.querySelectorAll('[data-testid=\"vocabulary-term\"]')).map(e => e.textContent);";
const char* kRowHints =
    "return Array.from(document.querySelectorAll('[data-testid=\"vocabulary-row-hint\"]')).map(e => e.textContent);";
const char* kDialogTexts =
    "return Array.from(document.querySelectorAll('[data-testid=\"error-dialog\"] .error-text')).map(e => e.textContent);";
const char* kDialogSentences =
    "return Array.from(document.querySelectorAll('[data-testid=\"error-dialog\"] .error-advice')).map(e => e.textContent);";

class MeetingVocabularyPageTest : public MeetingWindowTest {
 protected:
  // A summarised meeting whose transcript and summary say "jon", with these names and terms.
  void make_jon_meeting(const std::vector<vocabulary::SessionTerm>& terms, const std::string& id = kVocabularyMeeting,
                        const std::string& created_at = "2026-03-10T09:00:00+01:00") {
    make_summarised_meeting(id, created_at, "jon joins the call.", "## Plan\n- Ask jon about Kubernetes.\n");
    write(data(id) / "vocabulary.json", vocabulary::session_vocabulary_json(terms));
  }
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
    ASSERT_TRUE(shows("return document.querySelectorAll('[data-testid=\"vocabulary-row\"]').length > 0;", true));
  }
  void set_state(storage::SessionState state, const std::string& id = kVocabularyMeeting) {
    auto record = storage::load_session_metadata(root(), id);
    ASSERT_TRUE(record);
    record->state = state;
    ASSERT_TRUE(storage::save_session_metadata(root(), *record));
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
  make_jon_meeting({{"jon", "jon", SessionTermKind::Name, SessionTermSource::Manual, false},
                    {"Kubernetis", "Kubernetes", SessionTermKind::Term, SessionTermSource::UserEdit, false},
                    {"<i>Helm</i>", "<i>Helm</i>", SessionTermKind::Term, SessionTermSource::Manual, false}});
  open_panel();
  ASSERT_TRUE(shows(kRowTerms, Json::array({"<i>Helm</i>", "Kubernetes", "jon"})));
  EXPECT_TRUE(shows(kRowHints, Json::array({"Term \u00b7 Added by you",
                                            "Term \u00b7 Your spelling \u00b7 heard as \u201cKubernetis\u201d",
                                            "Name \u00b7 Added by you"})));
  EXPECT_TRUE(shows("return document.querySelectorAll('[data-testid=\"vocabulary-panel\"] i').length;", 0));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"vocabulary-undo\"]').disabled;", true));
  scroll_to("[data-testid=\"vocabulary-panel\"]");
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-vocabulary-panel",
                                {"[data-testid=\"vocabulary-row\"]", "[data-testid=\"vocabulary-add-form\"]"}));

  // The meeting goes back to processing; removing "jon" behind the confirmation is refused.
  set_state(storage::SessionState::Processing);
  ASSERT_TRUE(host->eval("chatbot", "document.querySelectorAll('[data-testid=\"vocabulary-remove-open\"]')[2].click(); return 1;"));
  ASSERT_TRUE(shows("return document.querySelector('[data-testid=\"vocabulary-remove-confirm\"] p')?.textContent ?? null;",
                    "Remove \u201cjon\u201d from this meeting's vocabulary?"));
  click("[data-testid=\"vocabulary-remove-yes\"]");
  expect_busy_refusal();
  EXPECT_TRUE(shows(kRowTerms, Json::array({"<i>Helm</i>", "Kubernetes", "jon"})));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-vocabulary-refusal",
                                {"[data-testid=\"error-dialog\"]", "[data-testid=\"vocabulary-row\"]"}));
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::sessions
