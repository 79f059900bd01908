// The speaker-name edits as the front end sends them (their object and array forms and the
// reader's refusals), and renames cut short by SIGKILL: the meeting still loads and its
// speaker names and summary always come from one publication. QUORVIL_SPEAKER_RENAME_KILLS sets
// the number of kills (20 by default; tests/tools/speaker-rename-kill-loop runs 200).
#include "speakers/speaker_name_edits.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "storage/interrupted_recording.h"
#include "storage/speaker_names.h"
#include "summary/summary_document_loader.h"
#include "support/child_output.h"
#include "support/meeting_fixture.h"
#include "support/speaker_names_meeting.h"

namespace quorvil::speakers {
namespace speaker_name_edits_test {

using core::Json;
namespace fs = std::filesystem;

// A JSON object holding `key` twice, as a sender may write it.
Json with_repeated(Json object, const std::string& key, Json second) {
  // Going through the underlying object type skips the key lookup that normal JSON insertion does,
  // so the second entry is appended even though the key exists. Assigning with object[key] would
  // overwrite the first value and leave no duplicate for the reader to refuse.
  object.get_ref<Json::object_t&>().push_back({key, std::move(second)});
  return object;
}

TEST(SpeakerNameEditArgumentTest, ObjectAndArrayFormsAreReadAndEveryOtherShapeIsRefused) {
  const Json identity = {{"attemptId", "a1"}, {"providerSpeakerId", "speaker_0"}};
  const SpeakerNameEdit ann{{"a1", "speaker_0"}, "Ann"};
  // A null name and an absent name both read as this value, an edit that carries no name for the
  // speaker.
  const SpeakerNameEdit unknown{{"a1", "speaker_0"}, std::nullopt};
  struct Case {
    const char* name;
    Json value;
    std::optional<SpeakerNameEdit> read;  // none: refused with `refusal`
    std::string refusal;
  };
  // The array form is positional, identity then name, and needs both places filled: a missing name
  // is accepted in an object but an array of one element is refused. The two forms can be mixed,
  // as in the row with an object edit replaced by an array holding an array identity.
  const std::vector<Case> cases = {
      {"object", {{"identity", identity}, {"name", "Ann"}}, ann, ""},
      {"name null", {{"identity", identity}, {"name", nullptr}}, unknown, ""},
      {"name absent", {{"identity", identity}}, unknown, ""},
      {"array", Json::array({identity, "Ann"}), ann, ""},
      {"array, identity as array", Json::array({Json::array({"a1", "speaker_0"}), nullptr}), unknown, ""},
      {"array of one", Json::array({identity}), std::nullopt,
       "invalid length 1, expected struct SpeakerNameEdit with 2 elements"},
      {"array of three", Json::array({identity, "Ann", 1}), std::nullopt,
       "invalid length 3, expected fewer elements in array"},
      {"identity array of one", Json::array({Json::array({"a1"}), "Ann"}), std::nullopt,
       "invalid length 1, expected struct SpeakerIdentity with 2 elements"},
      {"identity missing", {{"name", "Ann"}}, std::nullopt, "missing field `identity`"},
      {"provider id missing", {{"identity", {{"attemptId", "a1"}}}}, std::nullopt, "missing field `providerSpeakerId`"},
      {"name repeated", with_repeated({{"identity", identity}, {"name", "Ann"}}, "name", "Bo"), std::nullopt,
       "duplicate field `name`"},
      {"identity repeated", with_repeated({{"identity", identity}}, "identity", identity), std::nullopt,
       "duplicate field `identity`"},
      {"attempt id repeated", {{"identity", with_repeated(identity, "attemptId", "a2")}}, std::nullopt,
       "duplicate field `attemptId`"},
      {"unknown key", {{"identity", identity}, {"label", "Ann"}}, std::nullopt,
       "unknown field `label`, expected `identity` or `name`"},
      {"unknown identity key", {{"identity", {{"attemptId", "a1"}, {"providerSpeakerId", "s"}, {"kind", 1}}}},
       std::nullopt, "unknown field `kind`, expected `attemptId` or `providerSpeakerId`"},
      {"number as name", {{"identity", identity}, {"name", 5}}, std::nullopt,
       "invalid type: integer `5`, expected a string"},
      {"string as edit", Json("Ann"), std::nullopt, "invalid type: string \"Ann\", expected struct SpeakerNameEdit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = core::read_json<SpeakerNameEdit>(c.value);
    if (c.read) {
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_EQ(*read, *c.read);
    } else {
      ASSERT_FALSE(read);
      // The whole message is compared, so a change of wording in the reader shows up here.
      EXPECT_EQ(read.error().message, c.refusal);
    }
  }
}

// A child process renaming the first speaker over and over, killed at random points.
class SpeakerRenameKillTest : public sessions::MeetingStoreTest {
 public:
  SpeakerRenameKillTest() { EXPECT_TRUE(testing::seed_speaker_meeting(root(), "m1")); }

  // Runs in the forked child and leaves only through _exit or the kill, so the test framework's
  // clean-up code inherited from the parent does not run there. Exit code 2 means the names could
  // not be loaded, 3 that a rename or the progress write failed. Each rename passes the revision
  // returned by the one before it.
  [[noreturn]] void renamer_loop(int progress_fd) {
    auto names = storage::load_speaker_names(root(), "m1");
    if (!names) ::_exit(2);
    std::uint64_t revision = names->revision;
    for (std::uint64_t generation = revision;; ++generation) {
      // The second speaker switches between "Bo" on odd generations and no name on even ones, so
      // successive renames both set and clear a name.
      const std::optional<std::string> second = generation % 2 ? std::optional<std::string>("Bo") : std::nullopt;
      // The name carries the revision the edit starts from, not the one it produces. Starting at
      // revision 4 it writes "Name 4" and the stored revision becomes 5; the test depends on this
      // offset of one.
      const std::vector<SpeakerNameEdit> edits = {{testing::kFirstSpeaker, "Name " + std::to_string(generation)},
                                                  {testing::kSecondSpeaker, second}};
      auto stored = store_speaker_name_edits(root(), "m1", revision, edits);
      const char mark = '+';
      // The mark is sent after the store call has returned, so a byte in the pipe tells the parent
      // that one rename is complete.
      if (!stored || ::write(progress_fd, &mark, 1) != 1) ::_exit(3);
      revision = stored->names.revision;
    }
  }

  // The start-up pass over the meetings, as after a restart: a publication cut short is
  // completed, staged files left over are removed. Answers whether it had anything to do.
  bool restart() {
    // The leftovers have to be looked for before recovery runs, because recovery completes or
    // removes them and the evidence of a cut publication would be gone.
    bool staged = false;
    for (const auto& folder_path : {folder("m1"), data("m1")}) {
      for (const auto& entry : fs::directory_iterator(folder_path)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".tmp") || name.starts_with(".publication-")) staged = true;
      }
    }
    auto recovered = storage::recover_interrupted_recordings(root(), fs::file_time_type::clock::now());
    EXPECT_TRUE(recovered && recovered->failed == 0);
    for (const auto& folder_path : {folder("m1"), data("m1")}) {
      for (const auto& entry : fs::directory_iterator(folder_path)) {
        // After recovery no name starting with a dot may remain in either folder, which covers
        // both prefixes searched for above.
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
      }
    }
    return staged;
  }
};

TEST_F(SpeakerRenameKillTest, AfterEveryKillTheMeetingLoadsWithOneRevisionInItsNamesAndSummary) {
  const int kills = testing::kill_count("QUORVIL_SPEAKER_RENAME_KILLS", 20);
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(0, 20000);
  int cut_short = 0;
  std::uint64_t last_revision = 0;

  // A kill between two changes leaves nothing to complete: the loop goes on past `kills` until
  // one has landed inside a publication.
  int round = 0;
  // With the default of 20 kills the loop runs 20 rounds, and if none of them hit a publication it
  // continues until one does or 400 rounds have passed.
  for (; round < kills || (cut_short == 0 && round < 20 * kills); ++round) {
    const std::chrono::microseconds delay(delay_us(random));
    // The child is killed after one finished rename plus a random wait of 0 to 20 milliseconds.
    // That first rename is why the revision must grow in every round, as checked below.
    ASSERT_TRUE(testing::kill_forked_after_steps(1, [this](int fd) { renamer_loop(fd); }, delay))
        << "the renamer never finished a rename (round " << round << ")";
    if (restart()) ++cut_short;

    auto state = speaker_evidence::load_speaker_state(root(), "m1");
    ASSERT_TRUE(state) << state.error().message() << " (round " << round << ")";
    auto document = summary::load_summary_document(root(), "m1");
    ASSERT_TRUE(document && *document) << "round " << round;
    // The revision file holds the bare decimal number with no line break, so it can be compared as
    // text. Together with the document's source revision it shows that names and summary come from
    // the same publication.
    const std::string summary_revision = read(data("m1") / "summary_speaker_revision.json");
    ASSERT_EQ(summary_revision, std::to_string(state->names.revision)) << "round " << round;
    ASSERT_EQ((*document)->source_speaker_revision, state->names.revision) << "round " << round;
    ASSERT_GT(state->names.revision, last_revision) << "round " << round;
    last_revision = state->names.revision;
    // Revision 5 was produced by the edit that wrote "Name 4", hence the subtraction. The summary
    // text and the published transcript must both show that name.
    const std::string name = "Name " + std::to_string(state->names.revision - 1);
    EXPECT_NE(state->summary_text->find(name), std::string::npos) << *state->summary_text;
    EXPECT_NE(read(folder("m1") / "transcript.md").find(name), std::string::npos) << "round " << round;
  }
  std::printf("[speaker-rename-kill] %d kills, %d inside a publication\n", round, cut_short);
  // Without a kill inside a publication the rounds would have proved nothing about recovery, so
  // that outcome fails the test.
  EXPECT_GT(cut_short, 0);
}

}  // namespace speaker_name_edits_test
}  // namespace quorvil::speakers
