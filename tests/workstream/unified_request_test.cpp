// The unified request before its prompt is sent: the required documents, the transcript
// check against the stored one, and the prompt of a stored meeting.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/sha256.h"
#include "meeting_vocabulary/scoring_context.h"
#include "memory/account_memory.h"
#include "memory/memory_state.h"
#include "memory/vocabulary_file.h"
#include "memory/vocabulary_selection.h"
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

// These documents are only a source to copy from. The tests below rewrite them, which must not
// touch the shipped ones.
const fs::path kRequestPromptDocuments = fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts";

class UnifiedRequestTest : public sessions::MeetingStoreTest {
 protected:
  // Members are initialised before the constructor body runs, so m_lines is filled by the time the
  // transcript is written. Every test gets its own copy of the documents to spoil.
  UnifiedRequestTest() : m_env("OPENCODE_PROMPTS_DIR", (dir() / "prompts").string()) {
    fs::copy(kRequestPromptDocuments, dir() / "prompts", fs::copy_options::recursive);
    make_meeting("m1", SessionState::Ready);
    write_realtime_transcript("m1", m_lines);
  }

  // The lines come from the store, not from m_lines, so an unchanged input passes the transcript
  // check. Tests alter the returned copy to make it fail.
  UnifiedRequestInput input() const { return UnifiedRequestInput{"m1", stored(), {}, {}, ""}; }
  std::vector<TranscriptLine> stored() const {
    auto state = speaker_evidence::load_speaker_state(root(), "m1");
    EXPECT_TRUE(state) << state.error().message();
    return state->lines;
  }

  // Both lines have a voice but no name, which is why the prompt is expected to show "Unknown
  // speaker".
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
  // Each document is spoiled in two ways, without a fence and with a blank one, and both give the
  // same message naming it. It is put back before the next round, so that only one is ever
  // unusable.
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
  // The request's input does not mention a locale. "fr" comes from the setting saved for the
  // meeting at the start of the test.
  EXPECT_EQ(fixed->summary_locale, "fr");
  EXPECT_NE(fixed->prompt.text.find(build_language_instruction("fr", ResponseLocale::Asked)), std::string::npos);
}

TEST_F(UnifiedRequestTest, ATranscriptOtherThanTheStoredOneIsRefused) {
  // One request differs in a text, one in the number of lines and one only in a speaker's name;
  // each difference alone is enough for a refusal.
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
  // The document loads, since its fence holds text, so the check for required documents passes.
  // Only the filled result is empty, and that has a message of its own.
  auto empty = prepare_unified_request(root(), input());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, kPromptNotRendered);
}

// The prompt asks for vocabulary scores while the account's memory is on and the meeting has no
// selection yet; the request keeps what the answer is read against.
TEST_F(UnifiedRequestTest, TheScoringRequestFollowsTheMemory) {
  // The memory context lives only for the call, so whatever the prepared request needs later has
  // to be held by the request itself.
  const auto with_memory = [&] {
    auto memory = memory::new_memory_job_context();
    return prepare_unified_request(root(), input(), memory.get());
  };
  auto prepared = with_memory();
  ASSERT_TRUE(prepared) << prepared.error().message;
  ASSERT_TRUE(prepared->scoring);
  const auto request = meeting_vocabulary::vocabulary_scoring_request_text();
  ASSERT_TRUE(request);
  EXPECT_NE(request->find("<vocabulary_scores>"), std::string::npos);
  // The scoring request is the very end of the prompt, set off by a blank line, so nothing may be
  // appended after it.
  EXPECT_TRUE(prepared->prompt.text.ends_with("\n\n" + *request)) << prepared->prompt.text;
  // The policy is the hash of the exact request text and the evidence is a fingerprint of the
  // transcript. Together they tell whether a stored selection still applies.
  EXPECT_EQ(prepared->scoring->policy, core::sha256_hex(*request));
  EXPECT_EQ(prepared->scoring->evidence, memory::transcript_evidence_fingerprint(stored(), {}));
  EXPECT_EQ(prepared->scoring->account_id, kUser);
  EXPECT_EQ(prepared->scoring->transcript, stored());

  // One character more in the instructions is another policy.
  const auto document = dir() / "prompts" / meeting_vocabulary::kScoringPromptName;
  const std::string kept = read(document);
  std::string edited = kept;
  // If the phrase is no longer in the document, find returns npos and insert throws, so a reworded
  // document shows up here as a failed test.
  edited.insert(edited.find("Vocabulary scoring"), "X");
  write(document, edited);
  EXPECT_NE(with_memory()->scoring->policy, prepared->scoring->policy);
  write(document, kept);

  // Leaving out the scoring must not fail the request: each case still needs a prepared prompt,
  // only without the scores block.
  const auto without_scoring = [&](const char* why) {
    auto plain = with_memory();
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_FALSE(plain->scoring) << why;
    EXPECT_EQ(plain->prompt.text.find("<vocabulary_scores>"), std::string::npos) << why;
  };
  auto unscored = prepare_unified_request(root(), input());
  ASSERT_TRUE(unscored);
  EXPECT_FALSE(unscored->scoring) << "no memory context";
  write(document, "# without a fence\n\nno template\n");
  // An unusable scoring document merely turns scoring off, unlike the required documents, whose
  // loss refuses the request.
  without_scoring("no instructions");
  write(document, kept);
  memory::State off;
  off.enabled = false;
  ASSERT_TRUE(memory::write_memory_state(memory::memory_dir(kUser), off));
  without_scoring("memory off");
  // Memory is switched on again, and the document was restored earlier, so the last case can lose
  // its scoring only through the stored selection.
  ASSERT_TRUE(memory::write_memory_state(memory::memory_dir(kUser), memory::State{}));
  // The selection carries the evidence and policy of the first request. Its list is empty, yet it
  // still counts as a selection made.
  write(data("m1") / "vocabulary_selection.json",
        memory::selection_to_text({prepared->scoring->evidence, prepared->scoring->policy, {}}));
  without_scoring("a selection for this transcript");
}

}  // namespace
}  // namespace quorvil::workstream
