// The program killed with SIGKILL while it synthesises the passage: a child of this test runs
// the synthesis and is killed once the text file, the spoken WAV or the AIFF is there. Every
// file it made was created new, so whatever the kill left, the next synthesis in that root
// stops at its first file with "recording_fresh_file_required" and never takes a half-made
// fixture as good; and no tool it started is left running in the root.
#include "selfcheck/recording/speech_fixture.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fmt/format.h>

#include "core/process.h"
#include "selfcheck/recording/fixture_tools.h"
#include "support/pulse_server.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::selfcheck::recording {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kPassage = "Bob will review the budget on Friday.";

core::Result<std::string> synthesize_in(const fs::path& root) {
  return testing::run(synthesize_fixture_speech(root, "recording-speech", std::string(kPassage), kRecordingSpeechCodes),
                      120s);
}

// Runs in the child the test below starts.
TEST(SpeechFixtureChild, SynthesizesThePassageInItsRoot) {
  const char* root = std::getenv("QV_SPEECH_ROOT");
  if (!root) GTEST_SKIP() << "runs only as the child of the kill test";
  EXPECT_TRUE(synthesize_in(root));
}

// Whether a process other than this one works in `root`.
bool someone_works_in(const fs::path& root) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos || name == std::to_string(::getpid())) continue;
    std::error_code link_ec;
    if (fs::read_symlink(entry.path() / "cwd", link_ec) == root) return true;
  }
  return false;
}

TEST(SpeechFixtureKillTest, AKillDuringTheSynthesisLeavesARootWhoseNextRunAsksForFreshFiles) {
  testing::PrivateSoundRuntime sound;
  for (const std::string made : {"recording-speech.txt", "recording-speech.wav", "recording-speech.aiff"}) {
    SCOPED_TRACE("killed once " + made + " was there");
    testing::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    auto child = core::ChildProcess::spawn({.argv = {fs::read_symlink("/proc/self/exe").string(),
                                                     "--gtest_filter=SpeechFixtureChild.*"},
                                            .env = {{"QV_SPEECH_ROOT", root.string()}},
                                            .new_process_group = true,
                                            .null_stdio = true});
    ASSERT_TRUE(child) << child.error().message;
    ASSERT_TRUE(testing::wait_until([&] { return fs::exists(root / made) || child->try_wait(); }, 120s));
    ::kill(-child->pid(), SIGKILL);
    auto ended = child->wait_for(30s);
    ASSERT_TRUE(ended);

    EXPECT_TRUE(testing::wait_until([&] { return !someone_works_in(root); }, 60s));
    auto again = synthesize_in(root);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, kFreshFileRequired);
  }
}

}  // namespace
}  // namespace quorvil::selfcheck::recording
