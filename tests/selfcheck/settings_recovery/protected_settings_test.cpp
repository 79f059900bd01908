// The protected settings digest: the three preferences and the time stamp leave it alone, every
// other choice of capture, speech and routing moves it; missing speech and routing settings are
// written as nulls; another process digests the same configuration to the same text.
#include "selfcheck/settings_recovery/protected_settings.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "core/sha256.h"
#include "settings/settings_file.h"

namespace quorvil::selfcheck::settings_recovery {
namespace {

// Digests a configuration by turning it into protected_settings_text and hashing that text with
// SHA-256. A Configuration bundles the three inputs of that function, and digest_of runs both
// steps for it. The table test copies one base configuration per row, applies a single change and
// compares digests; the other tests look at the text itself, at the digest made in a forked
// process and at the codes used for speech languages.
struct Configuration {
  settings::Settings settings = settings::record_default_settings();
  settings::AsrTranscriptionSettings asr;
  settings::AuthRuntimeConfig auth;
};

std::string digest_of(const Configuration& c) {
  auto text = protected_settings_text(c.settings, c.asr, c.auth);
  // A failed text is recorded without stopping the test, and the empty string returned then can't
  // be mistaken for a digest, which has 64 characters.
  EXPECT_TRUE(text) << text.error().message;
  return text ? core::sha256_hex(*text) : std::string();
}

struct Change {
  const char* name;
  std::function<void(Configuration&)> change;
  // Whether the digest must differ from the base after the change; false means it must stay equal.
  bool moves;
};

TEST(ProtectedSettingsTest, OnlyTheProtectedChoicesMoveTheDigest) {
  Configuration base;
  // Both nested settings are filled in here so that the row reaching through asr_transcription has
  // a value to change.
  base.settings.asr_transcription = settings::AsrTranscriptionSettings{};
  base.settings.auth_runtime_config = settings::AuthRuntimeConfig{};
  const std::vector<Change> changes = {
      {"language", [](auto& c) { c.settings.language = "zh-CN"; }, false},
      {"hints", [](auto& c) { c.settings.show_composer_hints = !c.settings.show_composer_hints; }, false},
      {"reminder", [](auto& c) { c.settings.meeting_detection.enabled = true; }, false},
      {"reminder's disabled apps", [](auto& c) { c.settings.meeting_detection.disabled_apps = {"google-meet"}; },
       false},
      {"updatedAt", [](auto& c) { c.settings.updated_at = "2026-01-01T00:00:00.000+00:00"; }, false},
      {"capture source", [](auto& c) { c.settings.capture_source = settings::CaptureSource::System; }, true},
      {"speech provider", [](auto& c) { c.asr.provider = settings::AsrProvider::Deepgram; }, true},
      {"cloud mode", [](auto& c) { c.asr.cloud_stt_mode = settings::CloudSttMode::Batch; }, true},
      {"a speech switch", [](auto& c) { c.asr.use_custom_audio_capture = true; }, true},
      {"a speech language", [](auto& c) { c.asr.fallback_language = settings::AsrLanguage::Ja; }, true},
      {"the settings' speech", [](auto& c) { c.settings.asr_transcription->tier = settings::AsrTier::Cost; }, true},
      {"routing", [](auto& c) { c.auth.routing_mode = settings::RoutingMode::LocalDirect; }, true},
      {"credential source", [](auto& c) { c.auth.credential_source = settings::CredentialSource::ConfigToken; }, true},
      {"another switch", [](auto& c) { c.settings.automatic_speaker_names = false; }, true},
  };
  const std::string before = digest_of(base);
  // Rules out an empty result from digest_of, since two failed digests would compare equal and let
  // the rows that expect no move pass.
  EXPECT_EQ(before.size(), 64u);
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    // A new copy for each row keeps changes from adding up, so a moved digest belongs to the named
    // change alone.
    Configuration changed = base;
    change.change(changed);
    EXPECT_EQ(digest_of(changed) != before, change.moves);
  }
}

TEST(ProtectedSettingsTest, MissingSpeechAndRoutingSettingsAreNullsInSortedCompactText) {
  Configuration plain;
  auto text = protected_settings_text(plain.settings, plain.asr, plain.auth);
  ASSERT_TRUE(text);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test: asr
  // is the first key.
  EXPECT_EQ(text->rfind(R"({"asr":{"audioChunkDuration":)", 0), 0u) << *text;
  EXPECT_NE(text->find(R"("auth":{"credentialSource":"desktop_login_token","routingMode":"velterand_server"})"),
            std::string::npos)
      << *text;
  // The expected part runs from the opening of settings to its closing brace, so a language,
  // hints, reminder or time stamp key inside it would break the match.
  EXPECT_NE(text->find(R"("settings":{"asrTranscription":null,"authRuntimeConfig":null,"automaticSpeakerNames":true,)"
                       R"("captureSource":"mix","neverShowContextFilePrompt":false}})"),
            std::string::npos)
      << *text;
}

TEST(ProtectedSettingsTest, AnotherProcessDigestsTheSameConfigurationAlike) {
  Configuration c;
  c.settings.language = "zh-CN";
  c.asr.primary_language = settings::AsrLanguage::ZhCn;
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child works on its own copy of c and leaves through _exit, which skips the exit handlers
    // and the rest of the test run. Its status is 0 only if all 64 characters were written.
    const std::string digest = digest_of(c);
    ::_exit(::write(pipe_ends[1], digest.data(), digest.size()) == 64 ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  // The parent has closed its write end by now, so a child that dies before writing gives end of
  // file here and not a read that waits forever.
  std::string theirs(64, '\0');
  EXPECT_EQ(::read(pipe_ends[0], theirs.data(), theirs.size()), 64);
  ::close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Zero means a normal exit with code 0; a child killed by a signal gives another value.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(theirs, digest_of(c));
}

TEST(ProtectedSettingsTest, SpeechLanguagesAreWrittenAsTheSettingsFileWritesThem) {
  // Speech codes are all lower case, unlike the interface language, which is written zh-CN.
  EXPECT_EQ(asr_language_code(settings::AsrLanguage::ZhCn), "zh-cn");
  EXPECT_EQ(asr_language_code(settings::AsrLanguage::Auto), "auto");
  EXPECT_EQ(asr_language_code(settings::AsrLanguage::PtBr), "pt-br");
}

}  // namespace
}  // namespace quorvil::selfcheck::settings_recovery
