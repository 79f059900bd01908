// The recorder's command line and environment from what its --help offers.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "recorder_sidecar/recorder_launcher.h"
#include "recorder_sidecar/recorder_start.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::recorder_sidecar {
namespace {

// Several cases take their flags from this text, so removing a line changes an expected command
// line or turns it into an error text. The engine names on the first line count as well: a help
// that nowhere says "deepgram" gets the "requires a newer sidecar engine" answer.
constexpr const char* kHelp = R"(  --audio-transcription-engine <ENGINE>  deepgram elevenlabs
  --disable-telemetry
  --vad-engine <ENGINE>
  --enable-realtime-audio-transcription
  --cloud-realtime-only <BOOL>
  --deepgram-api-key <KEY>
  --deepgram-model <MODEL>
  --deepgram-diarize <BOOL>
  --elevenlabs-api-key <KEY>
  --elevenlabs-ws-url <URL>
  --elevenlabs-model <MODEL>
)";

// The expected error texts below spell this path out, so they must change together with it. It
// differs on purpose from the program set in context_with: argv starts with that program, while
// the errors name this place as the one to replace.
const char* kInstalled = "/opt/q/lib/quorvil/binaries/screenpipe";

// The order of args matters twice: recorder_command puts them at the end of the command line in
// this order, and the table's cases reach the diarize switch as args[2].
AsrLaunchConfig deepgram_realtime() {
  AsrLaunchConfig config;
  config.engine = SpeechEngine::Deepgram;
  config.engine_name = "deepgram";
  config.args = {{"--deepgram-api-key", "dg-key"}, {"--deepgram-model", "nova-3"}, {"--deepgram-diarize", "false"}};
  config.cloud_stt_mode = settings::CloudSttMode::Realtime;
  config.realtime = true;
  config.language = settings::AsrLanguage::En;
  return config;
}

// The key file is held as a pointer, so the document a case parses must outlive the context. Null
// stands for no key file, and then no --vad-engine is expected. The pid 4242 comes back as the
// value of --auto-destruct-pid.
LaunchContext context_with(const core::TomlDocument* key_file) {
  LaunchContext context;
  context.program = std::filesystem::path("/opt/q/bin/screenpipe");
  context.installed_path = kInstalled;
  context.ffmpeg = std::filesystem::path("/usr/bin/ffmpeg");
  context.inherited_path = "/usr/bin:/bin";
  context.own_pid = 4242;
  context.key_file = key_file;
  return context;
}

// Joins from index 1, since argv[0] is the program's path and is checked by itself: {"p",
// "--port", "3030"} gives "--port 3030".
std::string words(const std::vector<std::string>& argv) {
  std::string out;
  for (std::size_t i = 1; i < argv.size(); ++i) out += (i > 1 ? " " : "") + argv[i];
  return out;
}

// Gives the first entry of that name. A missing entry is nullopt, which differs from an entry with
// an empty value, so a case can check that a variable is not passed at all.
std::optional<std::string> env_of(const RecorderCommand& command, const std::string& name) {
  for (const auto& [key, value] : command.env) {
    if (key == name) return value;
  }
  return std::nullopt;
}

TEST(RecorderCommand, DeepgramRealtimeByteForByte) {
  // The spaces around silero must be trimmed: the command line expected below has the bare word.
  auto keys = core::TomlDocument::parse("[asr]\nvad_engine = \" silero \"\nvad_sensitivity = \"high\"\n");
  ASSERT_TRUE(keys);
  auto command = recorder_command(deepgram_realtime(), kHelp, context_with(&*keys));
  ASSERT_TRUE(command) << command.error().message;
  EXPECT_EQ(command->argv.front(), "/opt/q/bin/screenpipe");
  // No --vad-sensitivity: the help does not offer it.
  EXPECT_EQ(words(command->argv),
            "--port 3030 --disable-vision --audio-transcription-engine deepgram --use-system-default-audio "
            "--audio-chunk-duration 86400 --auto-destruct-pid 4242 --disable-telemetry --language english "
            "--vad-engine silero --enable-realtime-audio-transcription --cloud-realtime-only true "
            "--deepgram-api-key dg-key --deepgram-model nova-3 --deepgram-diarize false");
  // One language setting takes two forms: En becomes "english" after --language and "eng" in this
  // variable, which is set although the engine is Deepgram.
  EXPECT_EQ(env_of(*command, "ELEVENLABS_LANGUAGE"), "eng");
  EXPECT_EQ(env_of(*command, "FFMPEG_PATH"), "/usr/bin/ffmpeg");
  // The folder of ffmpeg comes first, then the program's folder, then the inherited value
  // unchanged, so /usr/bin stands here twice.
  EXPECT_EQ(env_of(*command, "PATH"), "/usr/bin:/opt/q/bin:/usr/bin:/bin");
  // This configuration has no per_stream_token, so the variable must be absent.
  EXPECT_FALSE(env_of(*command, "VELTERAND_API_USER_TOKEN"));
}

TEST(RecorderCommand, ElevenlabsPerStreamGoesByEnvironment) {
  auto keys = core::TomlDocument::parse("[asr.elevenlabs]\nbatch_url = \"https://b/v1\"\n");
  ASSERT_TRUE(keys);
  AsrLaunchConfig config;
  config.engine = SpeechEngine::Elevenlabs;
  config.engine_name = "elevenlabs";
  // The key argument carries a fixed word in place of a key; the user token itself travels in the
  // environment.
  config.args = {{"--elevenlabs-ws-url", "wss://e/rt"}, {"--elevenlabs-api-key", "velterand-per-stream-token"}};
  config.per_stream_token = PerStreamToken{"https://s/api/elevenlabs/token", "user-1", "scribe_v2_realtime"};
  config.cloud_stt_mode = settings::CloudSttMode::RealtimeBatch;
  config.realtime = true;
  // A duration that is set is passed on as 2.5; the Deepgram case leaves it unset and gets 86400.
  config.audio_chunk_duration = 2.5;
  config.language = settings::AsrLanguage::ZhHk;
  // Without "<" the flag takes no value; realtime+batch never adds it anyway.
  auto command = recorder_command(config, std::string(kHelp) + "  --cloud-realtime-only\n", context_with(&*keys));
  ASSERT_TRUE(command) << command.error().message;
  EXPECT_EQ(words(command->argv),
            "--port 3030 --disable-vision --audio-transcription-engine elevenlabs --use-system-default-audio "
            "--audio-chunk-duration 2.5 --auto-destruct-pid 4242 --disable-telemetry --language chinese "
            "--enable-realtime-audio-transcription --elevenlabs-ws-url wss://e/rt --elevenlabs-api-key "
            "velterand-per-stream-token");
  EXPECT_EQ(env_of(*command, "VELTERAND_ELEVENLABS_FETCH_TOKEN_PER_STREAM"), "1");
  EXPECT_EQ(env_of(*command, "VELTERAND_ELEVENLABS_TOKEN_URL"), "https://s/api/elevenlabs/token");
  EXPECT_EQ(env_of(*command, "VELTERAND_API_USER_TOKEN"), "user-1");
  // The help offers --elevenlabs-model, yet with a per-stream token the model name is expected in
  // this variable and not on the command line.
  EXPECT_EQ(env_of(*command, "VELTERAND_ELEVENLABS_MODEL"), "scribe_v2_realtime");
  EXPECT_EQ(env_of(*command, "ELEVENLABS_BATCH_URL"), "https://b/v1");
  // ZhHk gives "zho" here and "chinese" after --language.
  EXPECT_EQ(env_of(*command, "ELEVENLABS_LANGUAGE"), "zho");
  for (const auto& arg : command->argv) EXPECT_NE(arg, "user-1") << "the user token is never on the command line";
}

// One help text and one launch configuration change each; the rest as in DeepgramRealtime.
struct HelpCase {
  // Also the suffix of the generated test's name, so it must be unique and made of letters, digits
  // or underscores.
  const char* name;
  std::string help;
  // Runs on a fresh configuration and context just before the command is built, so no case sees
  // another's changes.
  std::function<void(AsrLaunchConfig&, LaunchContext&)> change;
  const char* expected;  // words after "--deepgram-api-key dg-key --deepgram-model nova-3", or the error text
};

class RecorderHelpTable : public ::testing::TestWithParam<HelpCase> {};

TEST_P(RecorderHelpTable, ShapesTheCommandLine) {
  const HelpCase& c = GetParam();
  AsrLaunchConfig config = deepgram_realtime();
  LaunchContext context = context_with(nullptr);
  c.change(config, context);
  auto command = recorder_command(config, c.help, context);
  // One expected text serves both outcomes. An error must equal it in full, while a command line
  // need only contain it. A case that ends the wrong way still fails, because an error text is not
  // found among the words and a piece of command line is not equal to an error.
  if (!command) {
    EXPECT_EQ(command.error().message, c.expected);
    return;
  }
  const std::string all = words(command->argv);
  EXPECT_NE(all.find(c.expected), std::string::npos) << all;
}

const std::string kHint = fmt::format(" Rebuild screenpipe from source and replace {}.", kInstalled);

// In the Switch cases the help shows --deepgram-diarize without a value: false drops the flag,
// true leaves it bare and "yes" is passed on. The error cases also fix the order of the checks.
// OlderEngine lacks every flag but is told about the engine; MissingRealtimeOnly lacks
// --deepgram-model too but is told about --cloud-realtime-only. MissingProviderFlag lacks the
// model and diarize flags, and the first in args order is named.
INSTANTIATE_TEST_SUITE_P(
    Capabilities, RecorderHelpTable,
    ::testing::Values(
        HelpCase{"SwitchFalseInAnyCaseIsLeftOut", "deepgram --cloud-realtime-only <B> --deepgram-api-key <K>\n"
                 "--deepgram-model <M>\n--deepgram-diarize\n",
                 [](AsrLaunchConfig& c, LaunchContext&) { c.args[2].value = " FALSE "; },
                 "--cloud-realtime-only true --deepgram-api-key dg-key --deepgram-model nova-3"},
        HelpCase{"SwitchTrueIsTheBareFlag", "deepgram\n--cloud-realtime-only\n--deepgram-api-key <K>\n--deepgram-model <M>\n"
                 "--deepgram-diarize\n",
                 [](AsrLaunchConfig& c, LaunchContext&) { c.args[2].value = "true"; },
                 "--cloud-realtime-only --deepgram-api-key dg-key --deepgram-model nova-3 --deepgram-diarize"},
        HelpCase{"SwitchYesKeepsItsValue", "deepgram --cloud-realtime-only <B> --deepgram-api-key <K>\n--deepgram-model <M>\n"
                 "--deepgram-diarize\n",
                 [](AsrLaunchConfig& c, LaunchContext&) { c.args[2].value = "yes"; },
                 "--deepgram-diarize yes"},
        HelpCase{"NoTelemetryFlagNoVad", "deepgram --cloud-realtime-only <B> --deepgram-api-key <K> --deepgram-model <M> "
                 "--deepgram-diarize <B>\n",
                 [](AsrLaunchConfig&, LaunchContext&) {}, "--auto-destruct-pid 4242 --language english --cloud-realtime-only"},
        HelpCase{"AutoGivesNoLanguage", kHelp,
                 [](AsrLaunchConfig& c, LaunchContext&) { c.language = settings::AsrLanguage::Auto; },
                 "--disable-telemetry --enable-realtime-audio-transcription"},
        HelpCase{"MissingRealtimeOnly", "deepgram --deepgram-api-key <K>\n",
                 [](AsrLaunchConfig&, LaunchContext&) {},
                 "Current sidecar does not support '--cloud-realtime-only'. Rebuild screenpipe from source and replace "
                 "/opt/q/lib/quorvil/binaries/screenpipe, or set [asr].cloud_stt_mode to a different mode."},
        HelpCase{"MissingProviderFlag", "deepgram --cloud-realtime-only <B> --deepgram-api-key <K>\n",
                 [](AsrLaunchConfig&, LaunchContext&) {},
                 "Selected ASR provider 'deepgram' requires sidecar flag '--deepgram-model' that is missing in current "
                 "binary. Rebuild screenpipe from source and replace /opt/q/lib/quorvil/binaries/screenpipe."},
        HelpCase{"OlderEngine", "elevenlabs only\n", [](AsrLaunchConfig&, LaunchContext&) {},
                 "Selected ASR provider 'deepgram' requires a newer sidecar engine 'deepgram' than the current bundled "
                 "binary supports. Rebuild screenpipe from source and replace /opt/q/lib/quorvil/binaries/screenpipe."}),
    [](const ::testing::TestParamInfo<HelpCase>& info) { return std::string(info.param.name); });

// A colon separates the entries of PATH, so the folder /opt/a:b put in front would be read as
// /opt/a and b. The program's folder, which holds no colon, is then left out as well.
TEST(RecorderCommand, AColonInAFolderLeavesPathAsInherited) {
  LaunchContext context = context_with(nullptr);
  context.ffmpeg = std::filesystem::path("/opt/a:b/ffmpeg");
  auto command = recorder_command(deepgram_realtime(), kHelp, context);
  ASSERT_TRUE(command);
  EXPECT_EQ(env_of(*command, "PATH"), "/usr/bin:/bin");
}

TEST(RecorderCommand, NoRecorderAnywhereSaysSo) {
  testing::TempDir empty;
  // Points PATH at an empty folder, so a screenpipe installed on the machine that runs the test
  // cannot change the answer.
  testing::ScopedEnv path("PATH", empty.path().string());
  LaunchContext context = context_with(nullptr);
  // With no program the help is empty too, so the engine check fails as in OlderEngine; the
  // missing program adds the last sentence to that same text.
  context.program.reset();
  auto command = recorder_command(deepgram_realtime(), "", context);
  ASSERT_FALSE(command);
  EXPECT_EQ(command.error().message,
            "Selected ASR provider 'deepgram' requires a newer sidecar engine 'deepgram' than the current bundled binary "
            "supports. Rebuild screenpipe from source and replace /opt/q/lib/quorvil/binaries/screenpipe. No screenpipe "
            "program was found at /opt/q/lib/quorvil/binaries/screenpipe or on PATH.");
}

// The lists are compared in order, not just by content. The installed place is found from the
// parent of the program's folder: /opt/q/bin leads to /opt/q/lib/quorvil/binaries.
TEST(RecorderCandidates, InstalledPlaceAfterTheProgramsFolderAndDevelopmentPlacesOnlyWhenGiven) {
  const std::filesystem::path bin("/opt/q/bin");
  const std::vector<std::filesystem::path> release = recorder_candidates(bin, std::nullopt);
  const std::vector<std::filesystem::path> expected{bin / "screenpipe", "/opt/q/lib/quorvil/binaries/screenpipe",
                                                    bin / "binaries" / "screenpipe", bin / "resources" / "screenpipe",
                                                    bin / "resources" / "binaries" / "screenpipe"};
  EXPECT_EQ(release, expected);
  EXPECT_EQ(installed_recorder_path(bin), "/opt/q/lib/quorvil/binaries/screenpipe");
  // A development folder adds places at both ends of the list: its binaries folder comes before
  // the program's own, its target/debug after all the others.
  const auto developer = recorder_candidates(bin, std::filesystem::path("/src/build"));
  EXPECT_EQ(developer.front(), "/src/build/binaries/screenpipe");
  EXPECT_EQ(developer.back(), "/src/build/target/debug/screenpipe");
  // Without a program folder the development places alone remain.
  EXPECT_EQ(runtime_dependency_dirs(std::nullopt, std::filesystem::path("/d")),
            (std::vector<std::filesystem::path>{"/d/binaries", "/d/target/debug/binaries"}));
}

TEST(HelpShowsValue, LooksAfterTheFlagOnItsFirstLine) {
  EXPECT_TRUE(help_shows_value("x\n   --cloud-realtime-only <BOOL>\n", "--cloud-realtime-only"));
  // Two traps in one text: the "<x>" stands before the flag, and the "<B>" belongs to a second
  // mention. The first mention decides, and after it its line is empty.
  EXPECT_FALSE(help_shows_value("<x> --cloud-realtime-only\n --cloud-realtime-only <B>", "--cloud-realtime-only"));
  EXPECT_FALSE(help_shows_value("nothing", "--flag"));
}

}  // namespace
}  // namespace quorvil::recorder_sidecar

namespace quorvil::recorder_sidecar {
namespace {

// A variable that is set decides alone: "0" wins over a true in the key file, and "maybe" means
// off instead of falling through to the key file or the default. In the key file a boolean counts;
// the string "false" is passed over, so the default, on, applies.
TEST(EmitPartials, TheVariableThenTheKeyFileThenOn) {
  struct Case {
    std::optional<std::string> variable;
    const char* key_file;
    bool expected;
  };
  const Case cases[] = {
      {" YES ", "", true},
      {"0", "[asr]\nemit_partials = true\n", false},
      {"false", "[asr]\nemit_partials = true\n", false},
      {"maybe", "", false},
      {std::nullopt, "[asr]\nemit_partials = false\n", false},
      {std::nullopt, "[asr]\nemit_partials = \"false\"\n", true},
      {std::nullopt, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable.value_or("<unset>") + " / " + c.key_file);
    // Declared inside the loop, so one case's variable is gone before the next case sets its own.
    testing::ScopedEnv variable("ASR_EMIT_PARTIALS", c.variable);
    auto keys = core::TomlDocument::parse(c.key_file);
    ASSERT_TRUE(keys);
    EXPECT_EQ(resolve_emit_partials(*keys), c.expected);
  }
}

}  // namespace
}  // namespace quorvil::recorder_sidecar
