/*
 * Checks how settings become text on disk, how they are read back, and which language a first
 * start picks. There are two forms of the file: the developer form holds the whole record, while
 * the release form holds a part that is laid over the defaults when loaded. Writing and loading
 * must therefore use the same mode for a record to come back unchanged. The system's preferred
 * languages count only when there is no file; one that cannot be read or parsed falls back to
 * English.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include "settings/settings_json.h"
#include "support/temp_dir.h"

namespace quorvil::settings {
namespace {

// The fixed time stamp makes the exact comparisons possible, since default_settings() takes the
// current time. The language and the disabled app differ from the defaults so that they can be
// seen in the output.
Settings sample() {
  Settings s = default_settings();
  s.updated_at = "2026-03-04T09:15:02.123+00:00";
  s.language = "fr";
  s.meeting_detection.disabled_apps = {"zoom"};
  return s;
}

TEST(SettingsFileTest, ReleaseAndDeveloperFormsAreWrittenExactly) {
  // The release form leaves out the capture source and the auth routing, and of the speech
  // settings it keeps only the primary language, raised to the top level. Key order is part of the
  // comparison and differs from the developer form.
  EXPECT_EQ(settings_file_text(sample(), false), R"({
  "language": "fr",
  "primaryLanguage": "auto",
  "updatedAt": "2026-03-04T09:15:02.123+00:00",
  "neverShowContextFilePrompt": false,
  "showComposerHints": true,
  "automaticSpeakerNames": true,
  "meetingDetection": {
    "enabled": true,
    "keepRunningOnClose": false,
    "disabledApps": [
      "zoom"
    ]
  }
})");
  // Here the speech and auth settings are nested records of their own. The chunk duration is
  // written as 3600.0, so it stays a floating-point number even when whole.
  EXPECT_EQ(settings_file_text(sample(), true), R"({
  "captureSource": "mix",
  "updatedAt": "2026-03-04T09:15:02.123+00:00",
  "language": "fr",
  "authRuntimeConfig": {
    "routingMode": "velterand_server",
    "credentialSource": "desktop_login_token"
  },
  "asrTranscription": {
    "provider": "elevenlabs",
    "tier": "quality",
    "cloudSttMode": "realtime+batch",
    "dualCallEnabled": true,
    "combineInputOutputStream": true,
    "primaryLanguage": "auto",
    "fallbackLanguage": "en",
    "audioChunkDuration": 3600.0,
    "useVelterandServer": true,
    "useCustomAudioCapture": true
  },
  "neverShowContextFilePrompt": false,
  "showComposerHints": true,
  "automaticSpeakerNames": true,
  "meetingDetection": {
    "enabled": true,
    "keepRunningOnClose": false,
    "disabledApps": [
      "zoom"
    ]
  }
})");
  Settings without_speech = sample();
  without_speech.asr_transcription.reset();
  // Without speech settings the key is still written, as null.
  EXPECT_NE(settings_file_text(without_speech, false).find("\"primaryLanguage\": null"), std::string::npos);
}

TEST(SettingsFileTest, TimeStampsCarryTheOffsetAndTheShortestExactFraction) {
  auto stamp = default_settings().updated_at;
  EXPECT_TRUE(stamp.ends_with("+00:00")) << stamp;
  auto fraction = stamp.find('.');
  if (fraction != std::string::npos) {
    // The 6 is the length of "+00:00" and the 1 is the point itself. For
    // "2026-03-04T09:15:02.123+00:00" that is 29 - 6 - 19 - 1 = 3 digits. A stamp on a whole
    // second may have no fraction at all, so the check is skipped then.
    auto digits = stamp.size() - 6 - fraction - 1;
    EXPECT_TRUE(digits == 3 || digits == 6 || digits == 9) << stamp;
  }
}

class SettingsLoadTest : public ::testing::Test {
 protected:
  // The preferred language is German by default, which makes its use visible: "de" means that the
  // system list was consulted, "en" that it was not.
  Settings load(bool dev_mode, std::vector<std::string> preferred = {"de-DE"}) {
    return load_settings_from(file, dev_mode, preferred);
  }
  testing::TempDir dir;
  // The "Quorvil" folder is not created here, so the first load of a test meets a missing file.
  // Tests that write the file directly have to create the folder first.
  std::filesystem::path file = dir / "Quorvil" / "config.json";
};

// A missing file means a first start. A file that exists but does not parse is no first start, so
// it gives "en" and ignores the system language in both modes.
TEST_F(SettingsLoadTest, FirstStartTakesTheSystemLanguageAndAnUnreadableFileDoesNot) {
  EXPECT_EQ(load(false).language, "de");
  EXPECT_EQ(load(true).language, "de");
  std::filesystem::create_directories(file.parent_path());
  testing::write_file(file, "{ not json");
  EXPECT_EQ(load(false).language, "en");
  EXPECT_EQ(load(true).language, "en");
}

TEST_F(SettingsLoadTest, DeveloperModeReadsTheWholeRecord) {
  std::filesystem::create_directories(file.parent_path());
  // Only these two fields are given. The rest take the record's own fallbacks, which are not the
  // defaults of a new installation: detection is off, and the speech and auth settings are absent.
  testing::write_file(file, R"({"captureSource":"system","updatedAt":"x"})");
  auto s = load(true);
  EXPECT_EQ(s.capture_source, CaptureSource::System);
  EXPECT_EQ(s.updated_at, "x");
  EXPECT_EQ(s.language, "en");
  EXPECT_FALSE(s.auth_runtime_config);
  EXPECT_FALSE(s.asr_transcription);
  EXPECT_FALSE(s.meeting_detection.enabled);
  EXPECT_TRUE(s.show_composer_hints && s.automatic_speaker_names && !s.never_show_context_file_prompt);

  // The release form has no captureSource: the record default, capture from both.
  testing::write_file(file, settings_file_text(sample(), false));
  ::testing::internal::CaptureStderr();
  // A developer load of a release file fails on the missing captureSource and falls back for the
  // whole record, not just for that field. The reason goes to standard error, which is why it is
  // captured around the load.
  auto fallback = load(true);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Failed to parse settings: missing field `captureSource`"),
            std::string::npos);
  EXPECT_EQ(fallback.capture_source, CaptureSource::Mix);
  EXPECT_FALSE(fallback.asr_transcription);

  Settings full = sample();
  full.capture_source = CaptureSource::Microphone;
  ASSERT_TRUE(save_settings_to(file, full, true));
  // With both sides in developer mode the whole record survives the round trip, including the
  // capture source that the release form drops.
  EXPECT_EQ(load(true), full);
}

TEST_F(SettingsLoadTest, AFileThatCannotBeReadIsToldAsAReadError) {
  // The path exists, so this is not a first start, yet its content cannot be read. The message
  // must name the read and not the parse.
  std::filesystem::create_directories(file);  // a folder where the file should be
  ::testing::internal::CaptureStderr();
  auto dev = load(true);
  std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find("Failed to read settings: "), std::string::npos) << told;
  EXPECT_NE(told.find("Is a directory"), std::string::npos) << told;
  EXPECT_EQ(told.find("Failed to parse"), std::string::npos) << told;
  EXPECT_EQ(dev.language, "en");

  ::testing::internal::CaptureStderr();
  auto release = load(false);
  // Release mode falls back to the same language but says nothing, while developer mode reports
  // the cause.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(release.language, "en");

  std::filesystem::remove(file);
  // The byte 0xff never occurs in valid UTF-8. Such a file counts as unreadable, so it is told as
  // a read error although the bytes themselves could be fetched.
  testing::write_file(file, "{\"language\": \"fr\xff\"}");
  ::testing::internal::CaptureStderr();
  (void)load(true);
  told = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find("Failed to read settings: "), std::string::npos) << told;
}

TEST_F(SettingsLoadTest, ReleaseModeLaysTheFileOverTheDefaults) {
  std::filesystem::create_directories(file.parent_path());
  struct Case {
    const char* text;
    std::function<void(const Settings&)> check;
  } cases[] = {
      {R"({"captureSource":"system","language":"fr"})",
       [](const Settings& s) {
         EXPECT_EQ(s.language, "fr");
         // The file says "system", but the capture source is not part of the release form, so the
         // default stays while the language beside it is taken over.
         EXPECT_EQ(s.capture_source, CaptureSource::Mix);
       }},
      {R"({"meetingDetection":{}})", [](const Settings& s) { EXPECT_FALSE(s.meeting_detection.enabled); }},
      {R"({"primaryLanguage":null,"language":null})",
       [](const Settings& s) {
         // Null leaves the default in place for both keys. For the language that is "en", not the
         // system's German, because a file exists.
         EXPECT_EQ(s.asr_transcription->primary_language, AsrLanguage::Auto);
         EXPECT_EQ(s.language, "en");
       }},
      {R"({"primaryLanguage":"ja","showComposerHints":false})",
       [](const Settings& s) {
         EXPECT_EQ(s.asr_transcription->primary_language, AsrLanguage::Ja);
         EXPECT_FALSE(s.show_composer_hints);
       }},
      // One bad value keeps the whole file out.
      {R"({"language":"fr","primaryLanguage":"EN"})",
       [](const Settings& s) {
         // "EN" is not a valid code in this case of letters, and it takes the valid "fr" down with
         // it. The file is applied as a whole or not at all.
         EXPECT_EQ(s.language, "en");
         EXPECT_EQ(s.asr_transcription->primary_language, AsrLanguage::Auto);
       }},
      {R"({"language":"fr"} trailing)", [](const Settings& s) { EXPECT_EQ(s.language, "en"); }},
  };
  for (const auto& c : cases) {
    testing::write_file(file, c.text);
    ::testing::internal::CaptureStderr();
    // Standard error is captured around the load only to keep expected messages out of the test
    // log; the captured text is dropped.
    auto s = load(false);
    ::testing::internal::GetCapturedStderr();
    SCOPED_TRACE(c.text);
    c.check(s);
    // The auth routing is never in the release file, so in each case it must come from the
    // defaults.
    EXPECT_TRUE(s.auth_runtime_config.has_value());
  }
}

TEST_F(SettingsLoadTest, SavingCreatesTheMissingFolders) {
  auto deep = dir / "a" / "b" / "Quorvil" / "config.json";
  ASSERT_TRUE(save_settings_to(deep, sample(), false));
  EXPECT_EQ(testing::read_file(deep), settings_file_text(sample(), false));
  // A plain file where a folder is needed makes creating the directories fail, so the error arises
  // before the settings file is opened.
  testing::write_file(dir / "blocker", "");
  auto refused = save_settings_to(dir / "blocker" / "config.json", sample(), false);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("Failed to create config directory: ")) << refused.error().message;
}

// The first supported entry wins, so "ar" is passed over for "en-GB" or "ja-JP", and an empty list
// gives "en". For Chinese the script outranks the region: "zh-Hans-HK" gives "zh-CN", while
// "zh-TW" alone gives "zh-HK". A part after "x" is private and does not count as a region. Case
// and outer blanks are ignored, and "yue" is not taken as Chinese.
TEST(LanguageFromSystemTest, PreferredLanguagesAsOneTable) {
  struct Case {
    std::vector<std::string> preferred;
    const char* language;
  } cases[] = {
      {{"zh-Hant-TW"}, "zh-HK"}, {{"zh-TW"}, "zh-HK"}, {{"zh-TW-Hans"}, "zh-CN"}, {{"zh"}, "zh-CN"},
      {{"pt-PT"}, "pt-BR"},      {{"ar", "en-GB"}, "en"}, {{"yue-HK"}, "en"},     {{}, "en"},
      {{" FR-ca "}, "fr"},       {{"ar", "ja-JP"}, "ja"}, {{"zh-x-HK"}, "zh-CN"},  {{"zh-Hans-HK"}, "zh-CN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(language_from_system_preferences(c.preferred), c.language) << ::testing::PrintToString(c.preferred);
  }
}

// LANGUAGE is split at the colons and comes first, followed by the first one set of LC_ALL,
// LC_MESSAGES and LANG. In the third case LC_ALL is "C", which names no language but still hides
// the Japanese and French behind it, so the list is empty. Encodings and "@" modifiers are cut
// off, and the underscore becomes a hyphen. An empty LANGUAGE adds nothing.
TEST(LanguageFromSystemTest, LocaleVariablesBecomeTags) {
  struct Case {
    const char* language;
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    std::vector<std::string> expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, "pt_BR.UTF-8", {"pt-BR"}},
      {"de_DE:en", nullptr, nullptr, "fr_FR.UTF-8", {"de-DE", "en", "fr-FR"}},
      {nullptr, "C", "ja_JP.UTF-8", "fr_FR", {}},
      {nullptr, nullptr, "zh_TW.UTF-8", "en_US", {"zh-TW"}},
      {"", nullptr, nullptr, "sr_RS@latin", {"sr-RS"}},
  };
  for (const auto& c : cases) {
    // A null value removes the variable, so neither the machine's own locale nor the previous case
    // can leak into this one.
    auto set = [](const char* name, const char* value) {
      if (value) {
        ::setenv(name, value, 1);
      } else {
        ::unsetenv(name);
      }
    };
    set("LANGUAGE", c.language);
    set("LC_ALL", c.lc_all);
    set("LC_MESSAGES", c.lc_messages);
    set("LANG", c.lang);
    EXPECT_EQ(system_preferred_languages(), c.expected) << (c.lang ? c.lang : "");
  }
  // The environment belongs to the whole process, so the last case's values are removed before
  // other tests run.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(name);
}

}  // namespace
}  // namespace quorvil::settings
