// The unified request before its prompt is sent: the required documents, the transcript
// check against the stored one, and the prompt of a stored meeting.
#include <gtest/gtest.h>

#include <filesystem>

#include "settings/meeting_locale.h"
#include "speaker_evidence/speaker_state.h"
#include "support/meeting_fixture.h"
#include "support/scoped_env.h"
#include "workstream/language_instruction.h"
#include "workstream/unified_request.h"

namespace quorvil::workstream {
namespace {

namespace fs = std::filesystem;
using storage::SessionState;
using storage::TranscriptLine;

const fs::path kRequestPromptDocuments = fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts";

class UnifiedRequestTest : public sessions::MeetingStoreTest {
 protected:
  UnifiedRequestTest() : m_env("OPENCODE_PROMPTS_DIR", (dir() / "prompts").string()) {
    fs::copy(kRequestPromptDocuments, dir() / "prompts", fs::copy_options::recursive);
    make_meeting("m1", SessionState::Ready);
    write_realtime_transcript("m1", m_lines);
  }

  UnifiedRequestInput input() const { return UnifiedRequestInput{"m1", stored(), {}, {}, ""}; }
  std::vector<TranscriptLine> stored() const {
    auto state = speaker_evidence::load_speaker_state(root(), "m1");
    EXPECT_TRUE(state) << state.error().message();
    return state->lines;
  }

  std::vector<TranscriptLine> m_lines = {line("l1", "We ship on Friday.", "voice:1"), line("l2", "I send the deck.", "voice:2")};
  testing::ScopedEnv m_env;
};

TEST_F(UnifiedRequestTest, PromptOfTheStoredMeeting) {
  auto prepared = prepare_unified_request(root(), input());
  ASSERT_TRUE(prepared) << prepared.error().message;
  EXPECT_NE(prepared->prompt.text.find("Unknown speaker] We ship on Friday."), std::string::npos)
      << prepared->prompt.text;
  EXPECT_NE(prepared->prompt.text.find(build_language_instruction("English", ResponseLocale::Asked)),
            std::string::npos);
  EXPECT_EQ(prepared->speaker_revision, 0u);
  EXPECT_EQ(prepared->summary_locale, std::nullopt);
}

TEST_F(UnifiedRequestTest, RequiredDocumentsComeFirst) {
  // Even a meeting with a fixed language needs the automatic policy's document.
  ASSERT_TRUE(settings::save_meeting_locale(root(), "m1", {std::nullopt, "fr"}));
  for (const char* name : {"workstream-unified-summary-todos.md", "meeting-language-policy.md",
                           "meeting-language-auto-policy.md", "meeting-language-response-locale.md"}) {
    const auto path = dir() / "prompts" / name;
    const auto kept = read(path);
    write(path, "# without a fence\n\nno template\n");
    auto missing = prepare_unified_request(root(), input());
    ASSERT_FALSE(missing) << name;
    EXPECT_EQ(missing.error().message, std::string("Required prompt template unavailable: ") + name);
    write(path, "# blank\n\n```text\n  \n```\n");
    EXPECT_EQ(prepare_unified_request(root(), input()).error().message,
              std::string("Required prompt template unavailable: ") + name);
    write(path, kept);
  }
  auto fixed = prepare_unified_request(root(), input());
  ASSERT_TRUE(fixed) << fixed.error().message;
  EXPECT_EQ(fixed->summary_locale, "fr");
  EXPECT_NE(fixed->prompt.text.find(build_language_instruction("fr", ResponseLocale::Asked)), std::string::npos);
}

TEST_F(UnifiedRequestTest, ATranscriptOtherThanTheStoredOneIsRefused) {
  auto changed = input();
  changed.lines[1].text = "I send the slides.";
  auto fewer = input();
  fewer.lines.pop_back();
  auto renamed = input();
  renamed.lines[0].speaker = "Ana";
  for (const auto& request : {changed, fewer, renamed}) {
    auto refused = prepare_unified_request(root(), request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, kTranscriptChangedBeforeSummary);
  }
}

TEST_F(UnifiedRequestTest, AnEmptyPromptIsRefused) {
  // Without attached files or notes this document fills to nothing.
  write(dir() / "prompts" / "workstream-unified-summary-todos.md",
        "# context only\n\n```text\n{{parsed_context_section_and_optional_correction_notes}}\n```\n");
  auto empty = prepare_unified_request(root(), input());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, kPromptNotRendered);
}

}  // namespace
}  // namespace quorvil::workstream
