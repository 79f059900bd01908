// The opened meeting's Vocabulary panel under a private X server, opened from the meeting's
// header: the meeting's own names and terms listed as the person added them, newest first,
// with their marks; a change asked for while the meeting is being processed reaches the error
// dialog with its text.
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
// The change command's refusal in this build, where the command is declared but not bound.
constexpr const char* kChangeRefusal = "command change_session_vocabulary is not available in this build";

const char* kRowTerms =
    "return Array.from(document.querySelectorAll('[data-testid=\"vocabulary-term\"]')).map(e => e.textContent);";
const char* kRowHints =
    "return Array.from(document.querySelectorAll('[data-testid=\"vocabulary-row-hint\"]')).map(e => e.textContent);";
const char* kDialogTexts =
    "return Array.from(document.querySelectorAll('[data-testid=\"error-dialog\"] .error-text')).map(e => e.textContent);";

class MeetingVocabularyPageTest : public MeetingWindowTest {};

TEST_F(MeetingVocabularyPageTest, ListsTheMeetingsTermsAndShowsARefusal) {
  make_summarised_meeting(kVocabularyMeeting, "2026-03-10T09:00:00+01:00", "jon joins the call.",
                          "## Plan\n- Ask jon about Kubernetes.\n");
  write(data(kVocabularyMeeting) / "vocabulary.json",
        vocabulary::session_vocabulary_json({{"jon", "jon", SessionTermKind::Name, SessionTermSource::Manual, false},
                                             {"Kubernetis", "Kubernetes", SessionTermKind::Term,
                                              SessionTermSource::UserEdit, false},
                                             {"<i>Helm</i>", "<i>Helm</i>", SessionTermKind::Term,
                                              SessionTermSource::Manual, false}}));

  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  const std::string row = std::string(".meetings-row[data-meeting-id=\"") + kVocabularyMeeting + "\"]";
  ASSERT_TRUE(shows("return document.querySelector('" + row + "') !== null;", true));
  click(row);
  click("[data-testid=\"vocabulary-open\"]");
  ASSERT_TRUE(shows(kRowTerms, Json::array({"<i>Helm</i>", "Kubernetes", "jon"})));
  EXPECT_TRUE(shows(kRowHints, Json::array({"Term \u00b7 Added by you",
                                            "Term \u00b7 Your spelling \u00b7 heard as \u201cKubernetis\u201d",
                                            "Name \u00b7 Added by you"})));
  EXPECT_TRUE(shows("return document.querySelectorAll('[data-testid=\"vocabulary-panel\"] i').length;", 0));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"vocabulary-undo\"]').disabled;", true));
  ASSERT_TRUE(host->eval("chatbot",
                         "document.querySelector('[data-testid=\"vocabulary-panel\"]').scrollIntoView({block: 'start'});"
                         " return 1;"));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-vocabulary-panel",
                                {"[data-testid=\"vocabulary-row\"]", "[data-testid=\"vocabulary-add-form\"]"}));

  // The meeting goes back to processing; removing "jon" behind the confirmation is refused.
  auto record = storage::load_session_metadata(root(), kVocabularyMeeting);
  ASSERT_TRUE(record);
  record->state = storage::SessionState::Processing;
  ASSERT_TRUE(storage::save_session_metadata(root(), *record));
  ASSERT_TRUE(host->eval("chatbot", "document.querySelectorAll('[data-testid=\"vocabulary-remove-open\"]')[2].click(); return 1;"));
  ASSERT_TRUE(shows("return document.querySelector('[data-testid=\"vocabulary-remove-confirm\"] p')?.textContent ?? null;",
                    "Remove \u201cjon\u201d from this meeting's vocabulary?"));
  click("[data-testid=\"vocabulary-remove-yes\"]");
  ASSERT_TRUE(shows(kDialogTexts, Json::array({kChangeRefusal})));
  EXPECT_TRUE(shows(kRowTerms, Json::array({"<i>Helm</i>", "Kubernetes", "jon"})));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-vocabulary-refusal",
                                {"[data-testid=\"error-dialog\"]", "[data-testid=\"vocabulary-row\"]"}));
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::sessions
