// The consistent speaker picture: three optimistic passes, the origin checks, the account
// re-check, and the speaker names shown on transcript lines.
#include "speaker_evidence/speaker_state.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "speaker_evidence/speaker_history_replay.h"
#include "speaker_evidence/speaker_snapshot.h"
#include "storage/speaker_names.h"
#include "support/meeting_fixture.h"

namespace quorvil::speaker_evidence {
namespace {

namespace fs = std::filesystem;
using speaker_evidence::ScopedSpeakerHistoryReplay;

// A stored automatic decision's evidence and policy, as the attribution engine records them.
constexpr std::string_view kProvenance =
    R"({"binding":{"attemptId":"legacy","accountId":7,"sessionId":"m1","captureRunId":"0b6c1d8e-2f4a-4b9c-8d7e-1a2b3c4d5e6f",)"
    R"("recordingGeneration":1,"sampleRate":48000,"channels":1,"frames":480000,"pcmSha256":"","journalSha256":"",)"
    R"("wordsSha256":""},"assignment":{"identity":{"attemptId":"legacy","providerSpeakerId":"voice:3"},"name":"Bob",)"
    R"("policyId":"teams-batch-model-v2","policyDigest":"","compatibility":{"platform":"windows",)"
    R"("build":{"kind":"windows_file_version","version":[1,2,3,4]},"adapter":"","layout":"gallery","selectorLocale":"",)"
    R"("captureSource":"mix","codecPath":"","clockPaths":["callback"]},"supports":[],"basis":"teams_batch_model_v1"}})";

// Each test starts with a ready meeting whose one line is labelled "voice:3". A label without a
// stored identity is read as attempt "legacy", which is the identity that names_with assigns.
class SpeakerStateTest : public sessions::MeetingStoreTest {
 public:
  SpeakerStateTest() {
    make_meeting("m1", storage::SessionState::Ready);
    write_realtime_transcript("m1", {line("l1", "Hello", "voice:3")});
  }

  // The decision is pasted in as raw JSON, so the caller must pass a complete object. The revision
  // lets a test write files that differ in nothing else.
  std::string names_with(const std::string& decision, std::uint64_t revision = 1) const {
    return R"({"schemaVersion":1,"revision":)" + std::to_string(revision) +
           R"(,"assignments":[{"identity":{"attemptId":"legacy","providerSpeakerId":"voice:3"},"decision":)" + decision +
           "}]}";
  }
};

TEST_F(SpeakerStateTest, NamesAreShownOnTheLines) {
  auto state = load_speaker_state(root(), "m1");
  ASSERT_TRUE(state) << state.error().message();
  // With no names file the revision is 0, and the raw label "voice:3" is not shown to the user.
  EXPECT_EQ(state->lines[0].speaker, "Unknown speaker");
  EXPECT_EQ(state->names.revision, 0u);

  write(data("m1") / "speaker_names.json", names_with(R"({"kind":"manual","name":"Ada"})"));
  EXPECT_EQ(load_speaker_state(root(), "m1")->lines[0].speaker, "Ada");
  // An automatic name waits for its evidence to be verified.
  write(data("m1") / "speaker_names.json", names_with(R"({"kind":"automatic","name":"Bob","provenance":)" +
                                                        std::string(kProvenance) + "}"));
  // The stored decision is read as unverified and nothing in this test verifies it, so the line
  // falls back to the same text as an unnamed voice.
  EXPECT_EQ(load_speaker_state(root(), "m1")->lines[0].speaker, "Unknown speaker");

  // With no assignments the provider id decides the text. The prefix "voice:" gives "Unknown
  // speaker" even with nothing after it, the shorter "voic" is shown as it stands, and a line
  // without an identity gets no speaker at all.
  std::vector<storage::TranscriptLine> lines = {line("a", "x"), line("b", "x"), line("c", "x")};
  lines[0].speaker_identity = storage::SpeakerIdentity{"at", "voice:"};
  lines[1].speaker_identity = storage::SpeakerIdentity{"at", "voic"};
  speaker_evidence::apply_speaker_display_names({}, lines);
  EXPECT_EQ(lines[0].speaker, "Unknown speaker");
  EXPECT_EQ(lines[1].speaker, "voic");
  EXPECT_EQ(lines[2].speaker, std::nullopt);
}

// The lines show the names as the replay left them, not as the file had them.
TEST_F(SpeakerStateTest, TheLinesShowTheNamesTheReplaySettled) {
  write(data("m1") / "speaker_names.json", names_with(R"({"kind":"manual","name":"Ada"})"));
  // The replay receives the names by reference and may change them; the lines must be labelled
  // after it has run, or they would still say "Ada". The replacement holds while this object
  // lives.
  ScopedSpeakerHistoryReplay replay([](const auto&, bool, auto, std::string_view, storage::SpeakerNames& names,
                                       const auto&) -> speaker_evidence::ReplayResult {
    // The checked access throws if the list is empty, so this also shows that the file was parsed
    // before the replay was called.
    names.assignments.at(0).name = "Eve";
    return std::optional<std::string>{};
  });
  auto state = load_speaker_state(root(), "m1");
  ASSERT_TRUE(state) << state.error().message();
  EXPECT_EQ(state->lines[0].speaker, "Eve");
}

// The files a load keeps stand for a first read of a later check: they hold the lines with the
// names as the file has them; the later check shows the replay's names again, and a transcript
// written in between.
TEST_F(SpeakerStateTest, TheFilesALoadKeepsStandForTheFirstReadOfALaterCheck) {
  write(data("m1") / "speaker_names.json", names_with(R"({"kind":"manual","name":"Ada"})"));
  ScopedSpeakerHistoryReplay replay([](const auto&, bool, auto, std::string_view, storage::SpeakerNames& names,
                                       const auto&) -> speaker_evidence::ReplayResult {
    names.assignments.at(0).name = "Eve";
    return std::optional<std::string>{};
  });
  SpeakerStateSnapshot files;
  // The names come back in the state, but the lines are left empty there, because they are held in
  // the kept files.
  auto state = load_speaker_state_keeping_files(root(), "m1", files);
  ASSERT_TRUE(state) << state.error().message();
  EXPECT_EQ(state->names.assignments.at(0).name, "Eve");
  EXPECT_TRUE(state->lines.empty());
  // This reads the files without a replay, which gives the plain file contents to compare the kept
  // ones with.
  const auto fresh = read_speaker_files(root(), "m1");
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(files.same_key(*fresh));
  EXPECT_EQ(files.names, fresh->names);
  EXPECT_EQ(files.lines, fresh->lines);
  // The state says "Eve" while the kept files say "Ada". If the replay's change leaked into them,
  // they would no longer equal a first read.
  EXPECT_EQ(files.lines.at(0).speaker, "Ada");

  // The snapshot is taken by value, so each call works on its own copy and `files` can serve
  // twice. The operation copies the lines out, since it is handed the accepted state by reference.
  auto checked_lines = [&](SpeakerStateSnapshot earlier) {
    std::vector<storage::TranscriptLine> lines;
    auto checked = with_consistent_speaker_state(
        root(), "m1",
        [&](const SpeakerState& accepted, const storage::StorageRoot&) -> storage::StorageStatus {
          lines = accepted.lines;
          return {};
        },
        &earlier);
    EXPECT_TRUE(checked);
    return lines;
  };
  const auto lines = checked_lines(files);
  ASSERT_EQ(lines.size(), 1u);
  // The kept lines said "Ada", so this name can come only from the replay running again in the
  // later check.
  EXPECT_EQ(lines[0].speaker, "Eve");
  // The kept files still hold one line. Two lines in the result show that the check noticed the
  // newer transcript and did not accept the kept copy.
  write_realtime_transcript("m1", {line("l1", "Hello", "voice:3"), line("l2", "Again", "voice:3")});
  EXPECT_EQ(checked_lines(files).size(), 2u);
}

TEST_F(SpeakerStateTest, ThreeChangedPassesGiveUp) {
  int passes = 0;
  ScopedSpeakerHistoryReplay replay([&](auto&&...) -> speaker_evidence::ReplayResult {
    ++passes;
    // Every pass leaves a file that differs from the one it read: pass 1 reads none and leaves
    // revision 1, pass 2 reads 1 and leaves 2, pass 3 reads 2 and leaves 3. No pass can therefore
    // find the files unchanged after its replay.
    write(data("m1") / "speaker_names.json", names_with(R"({"kind":"unknown"})", passes));
    return std::string("signed");
  });
  bool ran = false;
  auto state = with_consistent_speaker_state(root(), "m1", [&](const SpeakerState&, const storage::StorageRoot&) -> storage::StorageStatus {
    ran = true;
    return {};
  });
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().message(), "Invalid path: Speaker state changed while evidence was checked. Try again.");
  EXPECT_EQ(passes, 3);
  // The operation sees accepted states only, so it must not run for a pass that is about to be
  // thrown away. The replay's "signed" text is dropped along with the passes.
  EXPECT_FALSE(ran);
  EXPECT_FALSE(fs::exists(data("m1") / "speaker_history_verified.json"));
}

TEST_F(SpeakerStateTest, AChangeInOnePassIsRetried) {
  int passes = 0;
  ScopedSpeakerHistoryReplay replay([&](auto&&...) -> speaker_evidence::ReplayResult {
    // Only the first pass writes. It read no names file and then finds one, so it is repeated; the
    // second pass finds the same file before and after its replay and is accepted.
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
    // The files stay as they were, so the comparison of files would accept this pass. Only looking
    // at the active account again after the replay can refuse it.
    storage::set_active_account_scope(kUser + 1);
    return std::string("signed");
  });
  auto state = load_speaker_state(root(), "m1");
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().kind(), storage::SessionStorageError::Kind::NotSignedIn);
  EXPECT_FALSE(fs::exists(data("m1") / "speaker_history_verified.json")) << "nothing is saved";
}

// The origin check refuses a storage root that is not its own canonical path (a "." in it,
// or a link to the account's folder); the procedure itself works under the canonical root.
TEST_F(SpeakerStateTest, ARootThatIsNotItsOwnCanonicalPathIsRefused) {
  // Both paths below lead to the real account folder, so the refusal rests on how the root is
  // spelled and not on where it ends up.
  fs::create_directory_symlink(account_folder(kUser), dir() / "linked-account");
  for (const auto& path : {account_folder(kUser) / ".", dir() / "linked-account"}) {
    auto checked = resolve_speaker_data_dir(storage::StorageRoot::account(kUser, path), "never-made");
    ASSERT_FALSE(checked) << path;
    EXPECT_EQ(checked.error().message(), "Invalid path: Speaker origin changed") << path;
  }
  // The same folder passes under its canonical path, even though this meeting has no folder. That
  // rules out the missing meeting as the cause of the refusals above.
  EXPECT_TRUE(resolve_speaker_data_dir(storage::StorageRoot::account(kUser, account_folder(kUser)), "never-made"));
}

// Ids that are no plain folder name, and meeting folders reached through a link, are refused
// through the procedure before its operation runs; a meeting folder not made yet passes.
TEST_F(SpeakerStateTest, TheProcedureRefusesIdsAndFoldersThatLeaveTheStore) {
  // The data folder is moved out of the store and a link is put in its place, so the path looks
  // normal but resolves to somewhere else.
  make_meeting("elsewhere", storage::SessionState::Ready);
  fs::rename(data("elsewhere"), dir() / "moved-data");
  fs::create_directory_symlink(dir() / "moved-data", data("elsewhere"));
  // A linked meeting folder: through it the data folder of m1 lies elsewhere, and a linked
  // folder without data is refused for the link itself.
  fs::create_directory_symlink(folder("m1"), folder("linked"));
  fs::create_directories(dir() / "bare");
  // This target has no data folder, so there is no data path to find in the wrong place and the
  // meeting folder itself has to be checked.
  fs::create_directory_symlink(dir() / "bare", folder("linked-bare"));
  struct Case {
    std::string id;
    std::string error;  // empty: the operation runs
  };
  // The first four ids are refused by their text alone: separators, ".." and an empty id would
  // name something other than one folder among the meetings. The backslash is refused on every
  // platform, also where it is an ordinary character in a file name.
  const Case cases[] = {{"a/b", "Invalid path: Invalid session ID"},
                        {"a\\b", "Invalid path: Invalid session ID"},
                        {"..", "Invalid path: Invalid session ID"},
                        {"", "Invalid path: Invalid session ID"},
                        {"elsewhere", "Invalid path: Speaker data origin changed"},
                        {"linked", "Invalid path: Speaker data origin changed"},
                        {"linked-bare", "Invalid path: Speaker origin changed"},
                        {"never-made", ""}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.id);
    bool ran = false;
    auto done = with_consistent_speaker_state(root(), entry.id, [&](const SpeakerState&, const storage::StorageRoot&) {
      ran = true;
      return storage::StorageStatus{};
    });
    // Checking the flag as well as the message catches a refusal that comes only after the
    // operation has already run.
    EXPECT_EQ(ran, entry.error.empty());
    EXPECT_EQ(done ? std::string() : done.error().message(), entry.error);
  }
}

TEST(SpeakerNamesTest, TheFileIsReadStrictly) {
  using storage::parse_speaker_names;
  // Records may also be written as arrays, with their fields in order: version 1, revision 4, then
  // the assignments, each an identity pair and a decision. The blank after the last bracket is
  // accepted, while other trailing text is refused below.
  auto array_form = parse_speaker_names(R"([1, 4, [[["a","p"],{"kind":"manual","name":"Ada"}]]] )");
  ASSERT_TRUE(array_form) << array_form.error().message;
  EXPECT_EQ(array_form->revision, 4u);
  EXPECT_EQ(array_form->assignments[0].name, "Ada");
  // In order: a missing field, an unknown key, a repeated key, text after the document, no
  // content, blanks only, a version too large and an unknown decision kind. The version 4294967296
  // is one more than 32 unsigned bits can hold; it must fail rather than wrap to 0.
  for (const char* bad : {R"({"schemaVersion":1,"revision":0})", R"({"schemaVersion":1,"revision":0,"assignments":[],"x":1})",
                          R"({"schemaVersion":1,"schemaVersion":1,"revision":0,"assignments":[]})",
                          R"({"schemaVersion":1,"revision":0,"assignments":[]} x)", "", "  \n",
                          R"({"schemaVersion":4294967296,"revision":0,"assignments":[]})",
                          R"({"schemaVersion":1,"revision":0,"assignments":[{"identity":{"attemptId":"a","providerSpeakerId":"p"},"decision":{"kind":"robot"}}]})"}) {
    EXPECT_FALSE(parse_speaker_names(bad)) << bad;
  }
}

TEST(SpeakerNamesTest, AutomaticDecisionsAreReadAsTypedRecordsAndUnverified) {
  // The text stops where the provenance value belongs. The "}}]}" added later closes the decision,
  // the assignment, the list and the document.
  const std::string head = R"({"schemaVersion":1,"revision":1,"assignments":[{"identity":{"attemptId":"legacy",)"
                           R"("providerSpeakerId":"voice:3"},"decision":{"kind":"automatic","name":"Bob","provenance":)";
  auto names = storage::parse_speaker_names(head + std::string(kProvenance) + "}}]}");
  ASSERT_TRUE(names) << names.error().message;
  const auto& provenance = names->assignments[0].provenance;
  ASSERT_TRUE(provenance);
  // The flag is not taken from the file: a decision that was just read counts as unverified until
  // its evidence has been checked.
  EXPECT_FALSE(provenance->evidence_verified);
  EXPECT_EQ(provenance->binding.sample_rate, 48000u);
  EXPECT_EQ(provenance->assignment.basis, storage::AssignmentBasis::TeamsBatchModelV1);
  EXPECT_EQ(provenance->assignment.compatibility.build.version, (std::array<std::uint16_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(provenance->assignment.compatibility.clock_paths, std::vector<storage::ClockPath>{storage::ClockPath::Callback});
  // This digest is optional: its absence is no error, and the edited text below is accepted with
  // it.
  EXPECT_FALSE(provenance->assignment.vision_journal_sha256);

  const std::string provenance_text(kProvenance);
  // Replaces the first match of `from` in a fresh copy, so the edits do not add up. If `from` is
  // not found, replace throws std::out_of_range, so a mistyped pattern cannot pass unnoticed as an
  // unedited record.
  auto with = [&](std::string from, std::string to) {
    std::string text = provenance_text;
    text.replace(text.find(from), from.size(), to);
    return head + text + "}}]}";
  };
  EXPECT_TRUE(storage::parse_speaker_names(with(R"("basis":)", R"("visionJournalSha256":"v","basis":)")));
  // Apart from the empty provenance, each text differs from the accepted one by a single edit, so
  // the edit is what causes the refusal. 65536 is one more than 16 unsigned bits can hold, and a
  // version needs exactly four numbers.
  for (const auto& bad : {head + "{}}}]}", with(R"("channels":1,)", ""), with(R"("channels":1)", R"("channels":65536)"),
                          with(R"("basis":"teams_batch_model_v1")", R"("basis":"teams_batch_model_v2")"),
                          with(R"("layout":"gallery")", R"("layout":"grid")"),
                          with(R"("clockPaths":["callback"])", R"("clockPaths":["callback"],"extra":1)"),
                          with(R"("version":[1,2,3,4])", R"("version":[1,2,3])")}) {
    EXPECT_FALSE(storage::parse_speaker_names(bad)) << bad;
  }
}

TEST_F(SpeakerStateTest, TheNamesFileLimits) {
  auto load = [&] { return storage::load_speaker_names(root(), "m1"); };
  write(data("m1") / "speaker_names.json", R"({"schemaVersion":2,"revision":0,"assignments":[]})");
  EXPECT_EQ(load().error().message(), "Invalid path: Unsupported speaker names version");
  // The version is unsupported here as well, yet the error names the number of identities, so the
  // count is checked before the version. The entries repeat one identity, which is not what gets
  // reported.
  std::string many = R"({"schemaVersion":2,"revision":0,"assignments":[)";
  for (int i = 0; i < 4097; ++i) {
    many += (i ? "," : "") + std::string(R"({"identity":{"attemptId":"a","providerSpeakerId":"p"},"decision":{"kind":"unknown"}})");
  }
  write(data("m1") / "speaker_names.json", many + "]}");
  EXPECT_EQ(load().error().message(), "Invalid path: Too many speaker identities");
  // Blanks alone are not valid JSON, but the error is about the size: one byte over the limit is
  // refused before the text is parsed.
  write(data("m1") / "speaker_names.json", std::string(storage::kSpeakerNamesMaxBytes + 1, ' '));
  EXPECT_EQ(load().error().message(), "Invalid path: Speaker names exceed the supported size");
  // A missing file is a normal state and gives an empty list. Loading must not create the file as
  // a side effect.
  fs::remove(data("m1") / "speaker_names.json");
  EXPECT_EQ(load()->assignments.size(), 0u);
  EXPECT_FALSE(fs::exists(data("m1") / "speaker_names.json"));
}

}  // namespace
}  // namespace quorvil::speaker_evidence
