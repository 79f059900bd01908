// The consistent speaker picture: three optimistic passes, the origin checks, the account
// re-check, and the speaker names shown on transcript lines.
#include "speaker_evidence/speaker_state.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/meeting_fixture.h"
#include "speaker_evidence/speaker_history_replay.h"
#include "speaker_evidence/speaker_snapshot.h"
#include "storage/speaker_names.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;
using speaker_evidence::ScopedSpeakerHistoryReplay;

class SpeakerStateTest : public MeetingStoreTest {
 public:
  SpeakerStateTest() {
    make_meeting("m1", SessionState::Ready);
    write_realtime_transcript("m1", {line("l1", "Hello", "voice:3")});
  }

  std::string names_with(const std::string& decision, std::uint64_t revision = 1) const {
    return R"({"schemaVersion":1,"revision":)" + std::to_string(revision) +
           R"(,"assignments":[{"identity":{"attemptId":"legacy","providerSpeakerId":"voice:3"},"decision":)" + decision +
           "}]}";
  }
};

TEST_F(SpeakerStateTest, NamesAreShownOnTheLines) {
  auto state = load_speaker_state(root(), "m1");
  ASSERT_TRUE(state) << state.error().message();
  EXPECT_EQ(state->lines[0].speaker, "Unknown speaker");
  EXPECT_EQ(state->names.revision, 0u);

  write(data("m1") / "speaker_names.json", names_with(R"({"kind":"manual","name":"Ada"})"));
  EXPECT_EQ(load_speaker_state(root(), "m1")->lines[0].speaker, "Ada");
  // An automatic name waits for its evidence to be verified.
  write(data("m1") / "speaker_names.json", names_with(R"({"kind":"automatic","name":"Bob","provenance":{}})"));
  EXPECT_EQ(load_speaker_state(root(), "m1")->lines[0].speaker, "Unknown speaker");

  std::vector<TranscriptLine> lines = {line("a", "x"), line("b", "x"), line("c", "x")};
  lines[0].speaker_identity = SpeakerIdentity{"at", "voice:"};
  lines[1].speaker_identity = SpeakerIdentity{"at", "voic"};
  speaker_evidence::apply_speaker_display_names({}, lines);
  EXPECT_EQ(lines[0].speaker, "Unknown speaker");
  EXPECT_EQ(lines[1].speaker, "voic");
  EXPECT_EQ(lines[2].speaker, std::nullopt);
}

TEST_F(SpeakerStateTest, ThreeChangedPassesGiveUp) {
  int passes = 0;
  ScopedSpeakerHistoryReplay replay([&](auto&&...) -> speaker_evidence::ReplayResult {
    ++passes;
    write(data("m1") / "speaker_names.json", names_with(R"({"kind":"unknown"})", passes));
    return std::optional<std::string>{};
  });
  auto state = load_speaker_state(root(), "m1");
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().message(), "Invalid path: Speaker state changed while evidence was checked. Try again.");
  EXPECT_EQ(passes, 3);
}

TEST_F(SpeakerStateTest, AChangeInOnePassIsRetried) {
  int passes = 0;
  ScopedSpeakerHistoryReplay replay([&](auto&&...) -> speaker_evidence::ReplayResult {
    if (++passes == 1) write(data("m1") / "speaker_names.json", names_with(R"({"kind":"manual","name":"Ada"})"));
    return std::optional<std::string>{};
  });
  auto state = load_speaker_state(root(), "m1");
  ASSERT_TRUE(state) << state.error().message();
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(state->lines[0].speaker, "Ada");
}

TEST_F(SpeakerStateTest, AnAccountSwitchDuringTheReplayIsRefused) {
  ScopedSpeakerHistoryReplay replay([&](auto&&...) -> speaker_evidence::ReplayResult {
    set_active_account_scope(kUser + 1);
    return std::optional<std::string>{};
  });
  auto state = load_speaker_state(root(), "m1");
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().kind(), SessionStorageError::Kind::NotSignedIn);
}

TEST_F(SpeakerStateTest, BadIdsAndMovedFoldersAreRefused) {
  for (const char* id : {"", ".", "..", "a/b", "a\\b"}) {
    auto state = load_speaker_state(root(), id);
    ASSERT_FALSE(state) << id;
    EXPECT_EQ(state.error().message(), "Invalid path: Invalid session ID") << id;
  }
  fs::rename(data("m1"), dir() / "data-elsewhere");
  fs::create_directory_symlink(dir() / "data-elsewhere", data("m1"));
  EXPECT_EQ(load_speaker_state(root(), "m1").error().message(), "Invalid path: Speaker data origin changed");
  fs::remove(data("m1"));
  fs::rename(folder("m1"), dir() / "m1-elsewhere");
  fs::create_directory_symlink(dir() / "m1-elsewhere", folder("m1"));
  EXPECT_EQ(load_speaker_state(root(), "m1").error().message(), "Invalid path: Speaker origin changed");
  // A meeting folder that does not exist passes the origin check.
  EXPECT_TRUE(load_speaker_state(root(), "never-made"));
}

TEST(SpeakerNamesTest, TheFileIsReadStrictly) {
  using speakers::parse_speaker_names;
  auto array_form = parse_speaker_names(R"([1, 4, [[["a","p"],{"kind":"manual","name":"Ada"}]]] )");
  ASSERT_TRUE(array_form) << array_form.error().message;
  EXPECT_EQ(array_form->revision, 4u);
  EXPECT_EQ(array_form->assignments[0].name, "Ada");
  for (const char* bad : {R"({"schemaVersion":1,"revision":0})", R"({"schemaVersion":1,"revision":0,"assignments":[],"x":1})",
                          R"({"schemaVersion":1,"schemaVersion":1,"revision":0,"assignments":[]})",
                          R"({"schemaVersion":1,"revision":0,"assignments":[]} x)", "", "  \n",
                          R"({"schemaVersion":4294967296,"revision":0,"assignments":[]})",
                          R"({"schemaVersion":1,"revision":0,"assignments":[{"identity":{"attemptId":"a","providerSpeakerId":"p"},"decision":{"kind":"robot"}}]})"}) {
    EXPECT_FALSE(parse_speaker_names(bad)) << bad;
  }
}

TEST_F(SpeakerStateTest, TheNamesFileLimits) {
  auto load = [&] { return speakers::load_speaker_names(root(), "m1"); };
  write(data("m1") / "speaker_names.json", R"({"schemaVersion":2,"revision":0,"assignments":[]})");
  EXPECT_EQ(load().error().message(), "Invalid path: Unsupported speaker names version");
  std::string many = R"({"schemaVersion":2,"revision":0,"assignments":[)";
  for (int i = 0; i < 4097; ++i) {
    many += (i ? "," : "") + std::string(R"({"identity":{"attemptId":"a","providerSpeakerId":"p"},"decision":{"kind":"unknown"}})");
  }
  write(data("m1") / "speaker_names.json", many + "]}");
  EXPECT_EQ(load().error().message(), "Invalid path: Too many speaker identities");
  write(data("m1") / "speaker_names.json", std::string(speakers::kSpeakerNamesMaxBytes + 1, ' '));
  EXPECT_EQ(load().error().message(), "Invalid path: Speaker names exceed the supported size");
  fs::remove(data("m1") / "speaker_names.json");
  EXPECT_EQ(load()->assignments.size(), 0u);
  EXPECT_FALSE(fs::exists(data("m1") / "speaker_names.json"));
}

}  // namespace
}  // namespace quorvil::sessions
