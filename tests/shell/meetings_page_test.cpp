// The chat window's meeting list under a private X server: stored meetings listed with their
// title, date and state, opened with their transcript, and an interrupted recording listed and
// told as such (also one a kill left, once the next start recovered it); automatic names shown
// while the engine derives them again, a model's verdict among them; a meeting with a summary shows its notes
// and sources with the speaker names of the moment; in the chosen interface language.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/meeting_fixture.h"
#include "attribution/batch_model.h"
#include "attribution/speaker_attribution.h"
#include "core/sha256.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "speaker_evidence/clock_evidence_request.h"
#include "speaker_evidence/speaker_history_replay.h"
#include "speaker_evidence/speaker_history_signing.h"
#include "speaker_evidence/speaker_policy_replay.h"
#include "storage/batch_attempt_record.h"
#include "summary/automatic_names.h"
#include "sessions/session_listing.h"
#include "sessions/session_manager.h"
#include "sessions/session_open_command.h"
#include "storage/recording_files.h"
#include "storage/speaker_names.h"
#include "summary/reference_tags.h"
#include "summary/summary_publication.h"
#include "support/gtk_host.h"
#include "support/layout_problems.h"
#include "support/speaker_evidence_script.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::sessions {
namespace {

using namespace std::chrono_literals;
using core::Json;
using testing::GtkHost;

// Every test starts with these three meetings, because SetUp stores them. The list test compares
// all rows and the German test all states, so another meeting with content added in SetUp changes
// both expectations. Tests that need more meetings pick other ids and seed them in their own body.
constexpr const char* kReview = "2026-03-01_100000";
constexpr const char* kInterrupted = "2026-03-02_093000";
constexpr const char* kEmpty = "2026-03-03_080000";

// Sets the time on a line built by the fixture's own helper. The page shows it cut to whole
// seconds, so 1'500 reads as 0:01. A line given no speaker and no identity reads as "Unknown
// speaker".
storage::TranscriptLine timed(std::string id, std::uint64_t ms, std::optional<std::string> speaker, std::string text) {
  auto out = MeetingStoreTest::line(std::move(id), std::move(text), std::move(speaker));
  out.timestamp = ms;
  return out;
}

// The run id is part of both clock file names and is stored in each attempt's recorded capture.
// All of them take it from here so that they keep naming the same run.
constexpr std::string_view kEvidenceRun = "0b6c1d8e-2f4a-4b9c-8d7e-1a2b3c4d5e6f";

// Seeding and the evidence loaders both take the journal's path from here. The stored digest and
// the one computed on opening therefore cover the same file, and differ only when its bytes do.
std::filesystem::path evidence_journal(const std::filesystem::path& data_dir) {
  return data_dir / ("speaker-clock-" + std::string(kEvidenceRun) + ".jsonl");
}

// Gives attempt n its own id by overwriting the last two characters of the fixture's id: 1 ends in
// "01", 17 in "17". The length stays the same up to 99; a three-digit number would make the id
// longer.
std::string evidence_attempt(int n) {
  std::string id(summary::testing::kAutomaticIdentity.attempt_id);
  id.replace(id.size() - 2, 2, fmt::format("{:02d}", n));
  return id;
}

// The batch-model policy deriving the stored names again, bound to the journal as read.
class EvidencePolicy final : public speaker_evidence::SpeakerPolicyReplay {
 public:
  // Returning no candidates here and in batch_timeline leaves batch_model as the only source of
  // names in this policy.
  std::optional<speaker_evidence::PolicyCandidates> source_inference(const attribution::ArchiveClockEvidence&, int) override {
    return std::nullopt;
  }
  std::optional<speaker_evidence::PolicyCandidates> batch_timeline(const attribution::ArchiveClockEvidence&, int) override {
    return std::nullopt;
  }
  // Answers "Dana Li" whatever the receipt or word timing holds, for the attempt the evidence is
  // bound to. The candidates carry the evidence's binding, journal digest included, so a changed
  // journal shows up there and not in the name. The binding is dereferenced unchecked: the loader
  // has to set it.
  std::optional<speaker_evidence::PolicyCandidates> batch_model(const attribution::ArchiveClockEvidence& evidence,
                                                                const storage::ModelReceipt&,
                                                                const std::optional<storage::WordTiming>&) override {
    auto provenance = summary::testing::current_automatic_provenance("Dana Li");
    provenance.assignment.identity.attempt_id = evidence.binding->attempt_id;
    return speaker_evidence::PolicyCandidates{{provenance.assignment}, *evidence.binding};
  }
};

// Holds the stored meetings, the page helpers and the seeders for named meetings. Seeders write
// files only, so a test calls them before it opens the chat window, and installs its secrets and
// evidence loader before that as well.
class MeetingsPageTest : public MeetingStoreTest {
 protected:
  void SetUp() override {
    // Without a host the whole test is skipped: GTEST_SKIP returns from SetUp, and GoogleTest then
    // leaves out the test body. The bodies can therefore use the pointer without checking it.
    host = GtkHost::get();
    if (!host) GTEST_SKIP();
    auto review = make_meeting(kReview, storage::SessionState::Ready, true, "2026-03-01T10:00:00+01:00");
    // Three times and speakers chosen to reach each form the page has: seconds under a minute,
    // minutes, and hours, with the last line lacking a speaker.
    write(data(kReview) / "transcript.json",
          *storage::serialize_transcript_lines_pretty({timed("r1", 2'000, "Ada", "Shall we start with the budget?"),
                                              timed("r2", 65'000, "Grace", "Yes, the numbers are in."),
                                              timed("r3", 3'725'000, std::nullopt, "Thanks, everyone.")}));
    make_meeting(kInterrupted, storage::SessionState::Error, true, "2026-03-02T09:30:00+01:00");
    // The line of the interrupted meeting is handed to the recovery copy, while SetUp writes no
    // transcript.json for it. What the page shows for this meeting thus tests the recovery path.
    write_recovery_copy(kInterrupted, 3200, {timed("i1", 1'000, "Ada", "The line dropped here.")});
    make_meeting(kEmpty, storage::SessionState::Idle, false, "2026-03-03T08:00:00+01:00");

    // Gives the host a session manager over this test's own root, so the window reads the meetings
    // written above. The assertion is fatal, which keeps the test body from running against a host
    // without it.
    auto managed = host->states().try_manage(
        std::make_shared<SessionManagerState>(SessionManagerState{std::make_shared<SessionManager>(root())}));
    ASSERT_TRUE(managed) << managed.error().message;
  }

  // A failed script records a test failure and yields a null value, and the test goes on. Null is
  // also what kNotice returns when there is no notice, so it is the recorded failure, not the
  // comparison, that tells the two apart.
  Json eval(const std::string& script) {
    auto result = host->eval("chatbot", script);
    EXPECT_TRUE(result) << script << ": " << (result ? "" : result.error().message);
    return result ? *result : Json();
  }

  ::testing::AssertionResult shows(const std::string& script, const Json& expected) {
    return host->shows("chatbot", script, expected);
  }
  // The fatal assertion sits in a helper, so it ends only this function. After a failed click the
  // test carries on with its next check, and the first failure reported is the one to read.
  void click(const std::string& selector) { ASSERT_TRUE(host->click("chatbot", selector)); }

  // A meeting whose one line is named automatically from `attempts` batch attempts, with the
  // clock files, records and receipts the names rest on.
  void seed_automatic_names(const std::string& id, int attempts) {
    make_meeting(id, storage::SessionState::Ready, true, "2026-03-05T09:00:00+01:00");
    write(data(id) / ("speaker-clock-" + std::string(kEvidenceRun) + ".json"), "{\"sealed\":true}");
    // The journal has to be on disk before the loop below, which reads it back to compute the
    // digest stored with each name.
    write(evidence_journal(data(id)), "{\"row\":1}\n");
    storage::SpeakerNames names;
    names.revision = 1;
    std::vector<storage::TranscriptLine> lines;
    // Each round adds one attempt record, one model receipt, one named assignment and one line,
    // all under the same attempt id. With attempts at 17 the names therefore rest on seventeen
    // different attempts, which is what the refusal test needs.
    for (int n = 1; n <= attempts; ++n) {
      storage::BatchAttemptRecord record;
      record.id = evidence_attempt(n);
      record.account_id = kUser;
      record.session_id = id;
      record.flow = "finish";
      record.clock.capture = storage::RecordedCapture{kUser, id, 1, std::string(kEvidenceRun)};
      record.state.kind = storage::AttemptState::Kind::NoAudio;
      write(data(id) / "batch-attempts" / (record.id + ".json"), storage::batch_attempt_record_to_json(record).dump());
      // The receipt sits beside the attempt's record, under the same id with a suffix. Its verdict
      // assigns nobody, so the name expected on the page cannot come from this file;
      // EvidencePolicy supplies it.
      write(data(id) / "batch-attempts" / (record.id + "-model-receipt.json"),
            R"({"evidenceSha256":"ab12","useExcerpts":false,"verdict":{"assignments":[]}})");
      auto provenance = summary::testing::current_automatic_provenance("Dana Li");
      // The name is stored as not yet verified, so the file itself makes no claim that its
      // evidence was checked.
      provenance.evidence_verified = false;
      provenance.binding.attempt_id = record.id;
      provenance.binding.session_id = id;
      // Ties the name to the journal's bytes as they are now. When a test rewrites the journal
      // later, this digest no longer matches the one the loader computes.
      provenance.binding.journal_sha256 = core::sha256_hex(read(evidence_journal(data(id))));
      provenance.assignment.identity.attempt_id = record.id;
      names.assignments.push_back({provenance.assignment.identity, storage::DecisionKind::Automatic, "Dana Li", provenance});
      // The line carries no speaker text, only the identity set below, which equals the identity
      // in the names file. That link is how the line finds its name, and why it falls back to the
      // identity's own label when the name is not accepted.
      auto line = timed("e" + std::to_string(n), 1'000 * n, std::nullopt, "We ship on Friday.");
      line.speaker_identity = provenance.assignment.identity;
      lines.push_back(line);
    }
    write(data(id) / "speaker_names.json", storage::serialize_speaker_names(names));
    write_realtime_transcript(id, lines);
  }

  // A two-person meeting (Dana Li on the microphone, Sam Roe through the system output) whose
  // lines carry the names the attribution engine computed from the script's evidence, stored as
  // automatic decisions; `change` edits them before they are written.
  void seed_engine_names(const std::string& id,
                         const std::function<void(std::vector<storage::AutomaticAssignment>&)>& change) {
    make_meeting(id, storage::SessionState::Ready, true, "2026-03-07T09:00:00+01:00");
    write(data(id) / ("speaker-clock-" + std::string(kEvidenceRun) + ".json"), "{\"sealed\":true}");
    write(evidence_journal(data(id)), "{\"row\":1}\n");
    // The record takes the script's attempt id because the evidence from engine_evidence is made
    // by that script. Account, session and run repeat what the meeting and its clock files use.
    storage::BatchAttemptRecord record;
    record.id = std::string(testing::kScriptAttempt);
    record.account_id = kUser;
    record.session_id = id;
    record.flow = "finish";
    record.clock.capture = storage::RecordedCapture{kUser, id, 1, std::string(kEvidenceRun)};
    record.state.kind = storage::AttemptState::Kind::NoAudio;
    write(data(id) / "batch-attempts" / (record.id + ".json"), storage::batch_attempt_record_to_json(record).dump());
    auto attribution = attribution::infer_batch_speaker_identities(engine_evidence(data(id), id), 2);
    // Guards the callbacks, one of which edits assignments[1]. A failure returns from this helper
    // before any names are stored, but does not stop the test that called it.
    ASSERT_EQ(attribution.assignments.size(), 2u);
    // The edit touches the assignments alone. The binding keeps its journal digest, so a name
    // refused later was refused for its content and not for a changed journal.
    change(attribution.assignments);
    store_engine_names(id, attribution);
  }

  // The meeting's lines named by `attribution`, its names stored as automatic decisions.
  void store_engine_names(const std::string& id, const attribution::SpeakerAttribution& attribution) {
    // Writes the names and the transcript afresh on each call, starting from empty lists.
    // seed_model_names relies on this: its second call replaces what seed_engine_names stored.
    storage::SpeakerNames names;
    names.revision = 1;
    std::vector<storage::TranscriptLine> lines;
    // One text for each assignment, picked by the number of lines so far. Attribution with more
    // than two assignments would read past the end of this array, so a larger script needs more
    // texts.
    const char* texts[] = {"I have the draft here.", "Send it over, please."};
    for (const auto& assignment : attribution.assignments) {
      // The full assignment is stored twice over: its identity and name as the decision, and the
      // whole of it with the binding as provenance. The provenance is what a newly derived
      // assignment can be compared with, down to its supporting words.
      names.assignments.push_back({assignment.identity, storage::DecisionKind::Automatic, assignment.name,
                                   storage::AutomaticProvenance{*attribution.binding, assignment}});
      // The size is read before the push, so it serves as the index: the first line is n0 at 1'000
      // ms, shown as 0:01, and the second n1 at 4'000 ms, shown as 0:04.
      auto line = timed("n" + std::to_string(lines.size()), 1'000 + 3'000 * lines.size(), std::nullopt, texts[lines.size()]);
      line.speaker_identity = assignment.identity;
      lines.push_back(line);
    }
    write(data(id) / "speaker_names.json", storage::serialize_speaker_names(names));
    write_realtime_transcript(id, lines);
  }

  // The same meeting named by a model's verdict on its batch speaker model, with the receipt
  // of that verdict; `change` edits the receipt's digest before it is written.
  void seed_model_names(const std::string& id, const std::function<void(std::string&)>& change) {
    // Run first for the meeting, its clock files and its attempt record. The names it stores are
    // overwritten further down by those of the verdict.
    seed_engine_names(id, [](auto&) {});
    const auto evidence = engine_evidence(data(id), id);
    attribution::BatchModelRequest request;
    // The model is built with every option on, and the receipt has to say the same through its
    // switches below. A model built with other options could differ from the one this verdict was
    // given on.
    request.options = attribution::every_batch_model_option();
    const auto model = attribution::build_batch_speaker_model(evidence, request);
    ASSERT_TRUE(model);
    storage::ModelReceipt receipt;
    receipt.evidence_sha256 = model->evidence_sha256;
    receipt.best_effort = receipt.timing_contexts = receipt.case_insensitive_aliases = receipt.source_aware = true;
    receipt.independent_local_identity = receipt.preserve_partial_evidence = true;
    receipt.preserve_duplicate_remote_activity = true;
    // The verdict speaks of groups and people by the model's own short ids. Here g0 takes p0 and
    // g1 takes p1, which the page later shows as Dana Li and Sam Roe.
    receipt.verdict.assignments = {{"g0", storage::ChoiceKind::Name, "p0"}, {"g1", storage::ChoiceKind::Name, "p1"}};
    // The verdict is checked while the receipt still has its true digest, so the stored names are
    // properly derived in both variants. The edit further down reaches only the receipt file.
    const auto attribution = attribution::check_batch_model_verdict(evidence, *model, receipt);
    ASSERT_TRUE(attribution);
    store_engine_names(id, *attribution);
    Json verdict = Json::array();
    for (const auto& choice : receipt.verdict.assignments) {
      verdict.push_back({{"group", choice.group}, {"kind", "name"}, {"person", *choice.person}});
    }
    // The receipt file is written out by hand, so its switches have to repeat those set on the
    // receipt above. A switch changed in one place alone would make the file describe a different
    // model from the one that named the lines.
    Json stored = {{"evidenceSha256", model->evidence_sha256}, {"useExcerpts", false},
                   {"verdict", {{"assignments", verdict}}}, {"bestEffort", true}, {"zav", false},
                   {"timingContexts", true}, {"caseInsensitiveAliases", true}, {"sourceAware", true},
                   {"independentLocalIdentity", true}, {"preservePartialEvidence", true},
                   {"preserveDuplicateRemoteActivity", true}, {"candidates", Json::array()}, {"labels", nullptr}};
    // The callback works on a copy, and its result replaces the digest in the file alone. The
    // names file keeps the binding and assignments from the checked verdict.
    std::string digest = model->evidence_sha256;
    change(digest);
    stored["evidenceSha256"] = digest;
    write(data(id) / "batch-attempts" / (std::string(testing::kScriptAttempt) + "-model-receipt.json"), stored.dump());
  }

  // The script's evidence bound to the meeting and its journal as it is on disk.
  static attribution::ArchiveClockEvidence engine_evidence(const std::filesystem::path& data_dir, const std::string& id) {
    // Two turns that do not overlap, both inside the duration: Dana Li from 500'000 to 3'500'000
    // and Sam Roe from 4'000'000 to 7'500'000, out of 8'000'000. Seeding and loading both build
    // from this one script, so an unchanged meeting gives the same evidence each time.
    testing::SpeakerScript script;
    script.capture = observation::CaptureSource::Mix;
    script.duration = 8'000'000;
    script.self = "Dana Li";
    script.others = {"Sam Roe"};
    script.turns = {{"Dana Li", "spk_0", 500'000, 3'500'000, 8}, {"Sam Roe", "spk_1", 4'000'000, 7'500'000, 8}};
    auto evidence = testing::script_evidence(script);
    // The script knows nothing of the stored meeting, so account and session are filled in here.
    // They have to equal those in the attempt record.
    evidence.binding->account_id = kUser;
    evidence.binding->session_id = id;
    // The journal is read again on every call, so the evidence follows the file on disk. A journal
    // that cannot be opened gives the digest of no bytes instead of an error, which then fails to
    // match the stored one.
    std::ifstream journal(evidence_journal(data_dir), std::ios::binary);
    evidence.binding->journal_sha256 = core::sha256_hex(std::string(std::istreambuf_iterator<char>(journal), {}));
    return evidence;
  }

  // Points at the host that GtkHost::get() hands out; the fixture does not delete it.
  GtkHost* host = nullptr;
};

// Collects the rows in document order, so comparing the whole array checks the sorting as well as
// the texts.
const char* kRows = R"(return [...document.querySelectorAll('.meetings-row')].map(r =>
    [r.dataset.meetingId, r.querySelector('.meetings-title').textContent, r.querySelector('time').textContent,
     r.querySelector('.meetings-state').textContent]);)";
const char* kLines = R"(return [...document.querySelectorAll('.meetings-line')].map(l =>
    [l.querySelector('.meetings-speaker').textContent, l.querySelector('.meetings-time').textContent,
     l.querySelector('.meetings-text').textContent]);)";
// Falls back to null so that a page without a notice gives a value that can be compared, not a
// script error.
const char* kNotice = "return document.querySelector('.meetings-notice')?.textContent ?? null;";
// Has no fallback for a missing notice: the script then fails, so no picture is taken for granted
// without it. The returned 1 only gives the caller a value.
const char* kShowNotice = "document.querySelector('.meetings-notice').scrollIntoView({block: 'start'}); return 1;";
const char* kShowFirstLine = "document.querySelector('.meetings-line').scrollIntoView({block: 'end'}); return 1;";

// Goes from the list to a finished meeting, back, and on to the interrupted one. The order
// matters, since the notice has to be absent in the first meeting and present in the second.
TEST_F(MeetingsPageTest, TheChatWindowListsStoredMeetingsAndOpensOne) {
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;

  // Newest first; the meeting without content is left out.
  EXPECT_TRUE(shows(kRows, Json::array({Json::array({kInterrupted, "Meeting 2026-03-02_093000", "2026-03-02 09:30", "Interrupted"}),
                                        Json::array({kReview, "Meeting 2026-03-01_100000", "2026-03-01 10:00", "Ready"})})));

  click(std::string("[data-meeting-id=\"") + kReview + "\"]");
  // Traces the three time forms: 2'000 ms is 0:02, 65'000 ms is 1:05, and 3'725'000 ms is 3,725
  // seconds, or 1:02:05. Minutes are padded only once there are hours.
  EXPECT_TRUE(shows(kLines, Json::array({Json::array({"Ada", "0:02", "Shall we start with the budget?"}),
                                         Json::array({"Grace", "1:05", "Yes, the numbers are in."}),
                                         Json::array({"Unknown speaker", "1:02:05", "Thanks, everyone."})})));
  EXPECT_EQ(eval("return document.querySelector('.meetings-opened h1').textContent;"), "Meeting 2026-03-01_100000");
  // Checked only after the lines are on the page. Before the meeting has loaded there would be no
  // notice either, and the check would prove nothing.
  EXPECT_EQ(eval(kNotice), nullptr);

  click(".meetings-back");
  click(std::string("[data-meeting-id=\"") + kInterrupted + "\"]");
  EXPECT_TRUE(shows(kNotice, std::string(kCaptureInterruptedWithAudio)));
  EXPECT_TRUE(shows(kLines, Json::array({Json::array({"Ada", "0:01", "The line dropped here."})})));

  // The pictures show the interrupted meeting opened: its notice, and its line below the to-do
  // list and the Speakers panel.
  EXPECT_TRUE(testing::pictured_scrolled(*host, "chatbot", "meetings-page", kShowNotice, {".meetings-notice"}));
  EXPECT_TRUE(testing::pictured_scrolled(*host, "chatbot", "meetings-page-line", kShowFirstLine, {".meetings-line"}));

  // Opening changed nothing on disk.
  EXPECT_EQ(load_session_metadata(root(), kReview)->state, storage::SessionState::Ready);
  (void)host->shell().close_window("chatbot");
}

// A recording killed before its record had a meeting block: only its audio file and its line
// journal were on disk. The start-up pass makes them its recovery copy, and the chat window lists
// it and opens it as an interrupted recording with the line that had been shown.
TEST_F(MeetingsPageTest, AKilledRecordingIsListedAfterTheNextStartAndOpensAsInterrupted) {
  constexpr const char* kKilled = "2026-03-04_070000";
  // The state is still Recording, as a process that was killed had no chance to set another one.
  make_meeting(kKilled, storage::SessionState::Recording, false, "2026-03-04T07:00:00+01:00");
  // Any audio that is not empty will do here; the notice expected below is the one for an
  // interruption with audio kept.
  write(storage::capture_pcm_path(folder(kKilled)), std::string(64000, '\x02'));
  // The line journal holds one JSON object to a line, so the entry ends with a newline.
  write(storage::line_journal_path(folder(kKilled)),
        transcript_line_to_json(timed("k1", 1'500, std::nullopt, "Before the power went.")).dump() + "\n");
  // Has to run after the files above are in place and before the window opens: it turns the
  // leftovers into a recovery copy, and the list is then read from the result.
  reconcile_and_report_interrupted_sessions(root());

  shell::WindowConfig chat;
  for (const auto& window : host->context().config.windows) {
    if (window.label == "chatbot") chat = window;
  }
  auto opened = host->open(chat);
  ASSERT_TRUE(opened) << opened.error().message;
  ASSERT_TRUE(host->shell().show_window("chatbot"));
  // Looks at the first row only. That is enough because the killed meeting, dated 4 March, is
  // newer than those from SetUp and the list puts the newest first.
  EXPECT_TRUE(shows("return document.querySelector('.meetings-row')?.dataset.meetingId ?? null;", kKilled));
  EXPECT_TRUE(shows("return document.querySelector('.meetings-row .meetings-state')?.textContent ?? null;", "Interrupted"));
  click(std::string("[data-meeting-id=\"") + kKilled + "\"]");
  EXPECT_TRUE(shows(kNotice, std::string(kCaptureInterruptedWithAudio)));
  EXPECT_TRUE(shows(kLines, Json::array({Json::array({"Unknown speaker", "0:01", "Before the power went."})})));
  // Its notice, and its line below the to-do list and the Speakers panel.
  EXPECT_TRUE(testing::pictured_scrolled(*host, "chatbot", "meetings-page-recovered", kShowNotice, {".meetings-notice"}));
  EXPECT_TRUE(testing::pictured_scrolled(*host, "chatbot", "meetings-page-recovered-line", kShowFirstLine, {".meetings-line"}));
  (void)host->shell().close_window("chatbot");
}

// An automatic speaker name is shown while its evidence derives it again, and the service's
// label once one journal byte changed; a meeting whose names rest on seventeen attempts tells so.
TEST_F(MeetingsPageTest, AnAutomaticNameIsShownOnlyWhileItsEvidenceHolds) {
  constexpr const char* kNamed = "2026-03-05_090000";
  constexpr const char* kTooMany = "2026-03-06_090000";
  // The two meetings differ only in id and number of attempts, so the refusal of the second comes
  // from its seventeen attempts.
  seed_automatic_names(kNamed, 1);
  seed_automatic_names(kTooMany, 17);
  // Keeps the signing secrets in memory for the test. They have to be in place before a meeting
  // with automatic names is opened.
  speaker_evidence::install_speaker_history_secrets(std::make_shared<platform::MemorySecretStore>(), "com.quorvil.test");
  // The policy and the loader below are scoped objects, so they have to stay alive until the last
  // meeting has been opened. As locals of the test body they last to its end.
  speaker_evidence::ScopedSpeakerPolicyReplay policy(std::make_shared<EvidencePolicy>());
  // Builds the evidence for whichever attempt and meeting is asked for, with a digest of the
  // journal as it is at that moment. Nothing is remembered between calls, so the rewrite further
  // down is noticed on the next opening.
  speaker_evidence::ScopedArchiveClockEvidenceLoader loader([](const speaker_evidence::ClockEvidenceRequest& request) {
    attribution::ArchiveClockEvidence evidence;
    evidence.binding = summary::testing::current_automatic_provenance().binding;
    evidence.binding->attempt_id = request.attempt_id;
    evidence.binding->session_id = request.session_id.value_or("");
    std::ifstream journal(evidence_journal(*request.data_dir), std::ios::binary);
    evidence.binding->journal_sha256 = core::sha256_hex(std::string(std::istreambuf_iterator<char>(journal), {}));
    return evidence;
  });
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  const std::string named_row = std::string("[data-meeting-id=\"") + kNamed + "\"]";
  ASSERT_TRUE(shows("return document.querySelector('" + named_row + "') !== null;", true));

  click(named_row);
  EXPECT_TRUE(shows(kLines, Json::array({Json::array({"Dana Li", "0:01", "We ship on Friday."})})));
  // Opening the meeting leaves a record of the verification on disk. The second opening below
  // finds that file present and still has to drop the name.
  EXPECT_TRUE(std::filesystem::exists(data(kNamed) / "speaker_history_verified.json"));
  EXPECT_TRUE(testing::pictured_scrolled(*host, "chatbot", "meeting-verified-speaker", kShowFirstLine, {".meetings-line"}));

  // Only the digit changes and the length stays the same, so a comparison of file sizes would miss
  // it; the digest does not.
  write(evidence_journal(data(kNamed)), "{\"row\":2}\n");
  click(".meetings-back");
  click(std::string(".meetings-row[data-meeting-id=\"") + kNamed + "\"]");
  // The name is gone, yet the line stays, under the label from its speaker identity. The names
  // file itself was not touched.
  EXPECT_TRUE(shows(kLines, Json::array({Json::array({"speaker_0", "0:01", "We ship on Friday."})})));
  EXPECT_TRUE(testing::pictured_scrolled(*host, "chatbot", "meeting-unverified-speaker", kShowFirstLine, {".meetings-line"}));

  click(".meetings-back");
  click(std::string("[data-meeting-id=\"") + kTooMany + "\"]");
  // The refusal is told once in the window's error dialog, over the list it leaves the person
  // on: the load's answer or the native "error" event around it, whichever came first.
  EXPECT_TRUE(shows("return [...document.querySelectorAll('[data-testid=\"error-dialog\"] .error-text')]"
                    ".map((e) => e.textContent.endsWith('Storage error: Invalid path: Too many historical speaker "
                    "attempts'));",
                    Json::array({true})));
  // The row is still in the document, so the refused meeting has not replaced the list.
  EXPECT_TRUE(shows("return document.querySelector('" + named_row + "') !== null;", true));
  // Taking the picture is repeated until it succeeds, since painting can lag behind the page's
  // content. The picture in the failure message is taken only when the wait has failed, and gives
  // its reason.
  EXPECT_TRUE(testing::wait_until([&] {
    return static_cast<bool>(
        testing::pictured(*host, "chatbot", "meeting-too-many-speaker-attempts", {"[data-testid=\"error-dialog\"]"}));
  })) << testing::pictured(*host, "chatbot", "meeting-too-many-speaker-attempts", {"[data-testid=\"error-dialog\"]"}).message();
  // Takes this test's secret store out again, so that later tests do not run with it.
  speaker_evidence::install_speaker_history_secrets(nullptr, "");
  (void)host->shell().close_window("chatbot");
}

// Scrolls to the last line, so that with two speakers the picture takes in the second, whose label
// is the one that changes.
const char* kShowLastLine = "[...document.querySelectorAll('.meetings-line')].at(-1).scrollIntoView({block: 'end'}); return 1;";

// Names the attribution engine computed are shown on their lines while the engine derives them
// again from the meeting's evidence; with one supporting word taken from Sam's stored name,
// his line shows the service's label.
TEST_F(MeetingsPageTest, EngineNamesAreShownWhileTheEngineDerivesThem) {
  constexpr const char* kEngine = "2026-03-07_090000";
  constexpr const char* kChanged = "2026-03-08_090000";
  seed_engine_names(kEngine, [](auto&) {});
  // Index 1 is Sam Roe, the second speaker of the script. Dropping one of his supports leaves his
  // name and identity as they were, so only a comparison of the full assignment can tell the
  // difference.
  seed_engine_names(kChanged, [](auto& assignments) { assignments[1].supports.pop_back(); });
  speaker_evidence::install_speaker_history_secrets(std::make_shared<platform::MemorySecretStore>(), "com.quorvil.test");
  // Only the evidence is supplied here. Unlike the test above, no policy is installed, so nothing
  // in the test hands over a ready-made name and the engine has to derive both again.
  speaker_evidence::ScopedArchiveClockEvidenceLoader loader([](const speaker_evidence::ClockEvidenceRequest& request) {
    return engine_evidence(*request.data_dir, request.session_id.value_or(""));
  });
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  const std::string engine_row = std::string("[data-meeting-id=\"") + kEngine + "\"]";
  ASSERT_TRUE(shows("return document.querySelector('" + engine_row + "') !== null;", true));
  click(engine_row);
  EXPECT_TRUE(shows(kLines, Json::array({Json::array({"Dana Li", "0:01", "I have the draft here."}),
                                         Json::array({"Sam Roe", "0:04", "Send it over, please."})})));
  EXPECT_TRUE(testing::pictured_scrolled(*host, "chatbot", "meeting-engine-speakers", kShowLastLine, {".meetings-line"}));

  click(".meetings-back");
  click(std::string("[data-meeting-id=\"") + kChanged + "\"]");
  // Dana Li keeps her name while Sam Roe's line falls back to spk_1: each assignment is judged by
  // itself, and one that fails does not take the others with it.
  EXPECT_TRUE(shows(kLines, Json::array({Json::array({"Dana Li", "0:01", "I have the draft here."}),
                                         Json::array({"spk_1", "0:04", "Send it over, please."})})));
  EXPECT_TRUE(testing::pictured_scrolled(*host, "chatbot", "meeting-engine-speaker-changed", kShowLastLine, {".meetings-line"}));
  speaker_evidence::install_speaker_history_secrets(nullptr, "");
  (void)host->shell().close_window("chatbot");
}

// Names a model's verdict gave are shown while the model rebuilt from the receipt's switches
// takes the same verdict; with one character of the receipt's digest changed, the service's
// labels.
TEST_F(MeetingsPageTest, ModelVerdictNamesAreShownWhileTheirReceiptMatches) {
  constexpr const char* kModel = "2026-03-09_090000";
  constexpr const char* kStale = "2026-03-10_090000";
  seed_model_names(kModel, [](std::string&) {});
  // Swaps the first character for one that is sure to differ: an 'a' becomes 'b', anything else
  // becomes 'a'. The result keeps its length and is still made of hexadecimal digits, so it is
  // refused for not matching and not for its form.
  seed_model_names(kStale, [](std::string& digest) { digest[0] = digest[0] == 'a' ? 'b' : 'a'; });
  speaker_evidence::install_speaker_history_secrets(std::make_shared<platform::MemorySecretStore>(), "com.quorvil.test");
  speaker_evidence::ScopedArchiveClockEvidenceLoader loader([](const speaker_evidence::ClockEvidenceRequest& request) {
    return engine_evidence(*request.data_dir, request.session_id.value_or(""));
  });
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  const std::string model_row = std::string("[data-meeting-id=\"") + kModel + "\"]";
  ASSERT_TRUE(shows("return document.querySelector('" + model_row + "') !== null;", true));
  click(model_row);
  EXPECT_TRUE(shows(kLines, Json::array({Json::array({"Dana Li", "0:01", "I have the draft here."}),
                                         Json::array({"Sam Roe", "0:04", "Send it over, please."})})));
  EXPECT_TRUE(testing::pictured_scrolled(*host, "chatbot", "meeting-model-speakers", kShowLastLine, {".meetings-line"}));

  click(".meetings-back");
  click(std::string("[data-meeting-id=\"") + kStale + "\"]");
  // Both lines lose their names here, unlike in the engine test. The two names rest on one
  // receipt, so a receipt that does not match takes down everything it decided.
  EXPECT_TRUE(shows(kLines, Json::array({Json::array({"spk_0", "0:01", "I have the draft here."}),
                                         Json::array({"spk_1", "0:04", "Send it over, please."})})));
  EXPECT_TRUE(testing::pictured_scrolled(*host, "chatbot", "meeting-model-receipt-changed", kShowLastLine, {".meetings-line"}));
  speaker_evidence::install_speaker_history_secrets(nullptr, "");
  (void)host->shell().close_window("chatbot");
}

// Publishes a summary while only one of two speakers has a name, names the other afterwards, and
// expects both names on the page. This works because the summary stores reference tags for people
// and the names are filled in when it is shown.
TEST_F(MeetingsPageTest, AMeetingWithASummaryShowsItsNotesAndSourcesWithTheCurrentNames) {
  constexpr const char* kSummarised = "2026-03-04_140000";
  make_meeting(kSummarised, storage::SessionState::Ready, true, "2026-03-04T14:00:00+01:00");
  const storage::SpeakerIdentity lee{"a1", "speaker_1"};
  const storage::SpeakerIdentity bo{"a1", "speaker_2"};
  // Gives each line an end 20 seconds after its start, so s1 runs from 1'000 to 21'000 ms and s2
  // from 30'000 to 50'000 ms. They carry identities and no speaker text, so the names can come
  // only from the names file.
  auto spoken = [](std::string id, std::uint64_t ms, storage::SpeakerIdentity who, std::string text) {
    storage::TranscriptLine out = timed(std::move(id), ms, std::nullopt, std::move(text));
    out.end_timestamp = ms + 20'000;
    out.speaker_identity = std::move(who);
    return out;
  };
  const std::vector<storage::TranscriptLine> lines = {spoken("s1", 1'000, lee, "Let us ship the beta on Friday."),
                                             spoken("s2", 30'000, bo, "I will write the release notes.")};
  write(data(kSummarised) / "transcript.json", *serialize_transcript_lines_pretty(lines));
  storage::SpeakerNames names;
  names.revision = 1;
  // A decision made by hand has no evidence behind it, so it is stored without provenance and this
  // test needs no secrets or evidence loader.
  names.assignments = {{lee, storage::DecisionKind::Manual, "A. Lee", std::nullopt}};
  write(data(kSummarised) / "speaker_names.json", storage::serialize_speaker_names(names));
  summary::ParticipantList list;
  list.identities = {lee, bo};
  // The tags are made from the identity and not from the name, so they exist for the second
  // speaker before anyone has named him.
  const std::string lee_tag = summary::speaker_reference_tag(lee);
  const std::string bo_tag = summary::speaker_reference_tag(bo);
  ASSERT_TRUE(summary::create_summary_document(
      root(), kSummarised,
      "## Participants\n" + summary::participants_reference_tag(list) + "\n\n## Decisions\n- " + lee_tag +
          " ships the beta on Friday.\n\n## Action Items\n- " + bo_tag + " writes the release notes.\n",
      {summary::SummaryCitationItem{lee_tag + " ships the beta on Friday", {"s1"}, {"ship the beta"}, false, std::nullopt},
       summary::SummaryCitationItem{bo_tag + " writes the release notes", {"s2"}, {}, true, std::nullopt}},
      names, lines));
  // The second speaker is named after the summary was published.
  names.revision = 2;
  // Added with a higher revision and written to the names file alone. The published summary is
  // left as it is.
  names.assignments.push_back({bo, storage::DecisionKind::Manual, "Bo Chen", std::nullopt});
  write(data(kSummarised) / "speaker_names.json", storage::serialize_speaker_names(names));

  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  const std::string row = std::string("[data-meeting-id=\"") + kSummarised + "\"]";
  ASSERT_TRUE(shows("return document.querySelector('" + row + "') !== null;", true));
  click(row);

  // "Sources" is not in the published text; the page adds that heading for the citations.
  EXPECT_TRUE(shows("return [...document.querySelectorAll('.meetings-summary h2')].map(h => h.textContent);",
                    Json::array({"Participants", "Decisions", "Action Items", "Sources"})));
  // The single participants tag becomes both names, in the order of the list it was made from, and
  // the tags inside the notes become one name each.
  EXPECT_TRUE(shows("return [...document.querySelectorAll('.meetings-note p')].map(p => p.textContent);",
                    Json::array({"A. Lee, Bo Chen", "A. Lee ships the beta on Friday.", "Bo Chen writes the release notes."})));
  // The citations hold tags as well, so they follow the current names just as the notes do.
  EXPECT_TRUE(shows("return [...document.querySelectorAll('.meetings-citation')].map(c => c.textContent);",
                    Json::array({"A. Lee ships the beta on Friday", "Bo Chen writes the release notes"})));
  // The window's own controls come first: a person scrolls down to the summary.
  eval("document.querySelector('.meetings-summary').scrollIntoView({block: 'start'}); return 1;");
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-summary", {".meetings-summary", ".meetings-citation.action"}));
  (void)host->shell().close_window("chatbot");
}

// A names file in the forms its records allow (a decision as an array, its kind last, an
// unknown decision with a leftover name, an assignment as the array of its values, indented)
// names its lines; one over 8 MiB is refused in the error dialog with the reader's words.
TEST_F(MeetingsPageTest, SpeakerNamesInEveryWrittenFormNameTheirLines) {
  constexpr const char* kForms = "2026-03-07_090000";
  constexpr const char* kHuge = "2026-03-08_090000";
  // Both meetings get the same four lines, so they differ only in their names files, written
  // below.
  for (const auto* id : {kForms, kHuge}) {
    make_meeting(id, storage::SessionState::Ready, true, "2026-03-07T09:00:00+01:00");
    std::vector<storage::TranscriptLine> lines;
    const char* texts[] = {"Budget first.", "Agreed.", "Next item.", "Thanks."};
    for (int n = 0; n < 4; ++n) {
      auto line = timed("f" + std::to_string(n), 1'000 * (n + 1), "speaker_" + std::to_string(n), texts[n]);
      // The identity has to match the attempt "att" and the speaker ids in the names file below;
      // the line's own speaker text is the label shown when no name applies.
      line.speaker_identity = storage::SpeakerIdentity{"att", "speaker_" + std::to_string(n)};
      lines.push_back(line);
    }
    write_realtime_transcript(id, lines);
  }
  // Written as raw text because the serializer would produce one form only. The unknown decision
  // has to win over the name left beside it: speaker_2 keeps its label and "Left over" appears
  // nowhere.
  write(data(kForms) / "speaker_names.json",
        "{\n  \"revision\": 3,\n  \"schemaVersion\": 1,\n  \"assignments\": [\n"
        "    {\"identity\": {\"attemptId\": \"att\", \"providerSpeakerId\": \"speaker_0\"}, \"decision\": [\"manual\", \"Ada Park\"]},\n"
        "    {\"decision\": {\"name\": \"Grace Ho\", \"kind\": \"manual\"}, \"identity\": [\"att\", \"speaker_1\"]},\n"
        "    {\"identity\": {\"attemptId\": \"att\", \"providerSpeakerId\": \"speaker_2\"}, \"decision\": {\"kind\": \"unknown\", \"name\": \"Left over\"}},\n"
        "    [[\"att\", \"speaker_3\"], {\"kind\": \"manual\", \"name\": \"Lin Wu\"}]\n  ]\n}\n");
  // A valid, empty names file followed by 8,388,608 spaces. Trailing blanks are allowed in JSON,
  // so only the size, just over the limit by the length of the JSON itself, can be the reason for
  // refusing it.
  write(data(kHuge) / "speaker_names.json",
        "{\"schemaVersion\":1,\"revision\":0,\"assignments\":[]}" + std::string(8 * 1024 * 1024, ' '));

  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  click(std::string("[data-meeting-id=\"") + kForms + "\"]");
  EXPECT_TRUE(shows(kLines, Json::array({Json::array({"Ada Park", "0:01", "Budget first."}),
                                         Json::array({"Grace Ho", "0:02", "Agreed."}),
                                         Json::array({"speaker_2", "0:03", "Next item."}),
                                         Json::array({"Lin Wu", "0:04", "Thanks."})})));
  (void)host->eval("chatbot", "document.querySelector('.meetings-line').scrollIntoView({block: 'start'}); return 1;");
  EXPECT_TRUE(testing::wait_until([&] {
    return static_cast<bool>(testing::pictured(*host, "chatbot", "meeting-speaker-name-forms", {".meetings-line"}));
  })) << testing::pictured(*host, "chatbot", "meeting-speaker-name-forms", {".meetings-line"}).message();

  click(".meetings-back");
  click(std::string("[data-meeting-id=\"") + kHuge + "\"]");
  // Compares the start and the end of the message and leaves the middle open. The array with a
  // single true also checks that there is exactly one error text.
  EXPECT_TRUE(shows("return [...document.querySelectorAll('[data-testid=\"error-dialog\"] .error-text')]"
                    ".map((e) => e.textContent.startsWith('Failed to load session: ') && "
                    "e.textContent.endsWith('Speaker names exceed the supported size'));",
                    Json::array({true})));
  EXPECT_TRUE(testing::wait_until([&] {
    return static_cast<bool>(
        testing::pictured(*host, "chatbot", "meeting-speaker-names-too-large", {"[data-testid=\"error-dialog\"]"}));
  })) << testing::pictured(*host, "chatbot", "meeting-speaker-names-too-large", {"[data-testid=\"error-dialog\"]"}).message();
  (void)host->shell().close_window("chatbot");
}

// Chosen in the settings, German reaches the list's states, its paste form and an opened meeting.
TEST_F(MeetingsPageTest, TheMeetingsViewSpeaksTheChosenLanguage) {
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  // Confirms that the page starts in English, so the German texts below are the effect of the
  // switch.
  ASSERT_TRUE(shows("return document.querySelector('.meetings h1')?.textContent ?? null;", "Meetings"));
  // Sets English back and closes the window when the test leaves its scope, also when a fatal
  // assertion returns early. Other tests compare English texts. The language goes first, since the
  // call is made through the page and needs the window open.
  struct English {
    GtkHost* host;
    ~English() {
      (void)host->eval("chatbot", "await window.__QUORVIL_IPC__.invoke('set_language', {language: 'en'}); return 1;");
      (void)host->shell().close_window("chatbot");
    }
  } english{host};
  eval("await window.__QUORVIL_IPC__.invoke('set_language', {language: 'de'}); return 1;");
  EXPECT_TRUE(shows("return document.querySelector('.meetings h1').textContent;", "Besprechungen"));
  // Two states for three stored meetings: the one without content is left out in German too, and
  // the order stays newest first.
  EXPECT_TRUE(shows("return [...document.querySelectorAll('.meetings-state')].map(s => s.textContent);",
                    Json::array({"Unterbrochen", "Fertig"})));

  click(".meetings-paste-open");
  // Gives null while the form is not there yet, so a missing form shows as a mismatch and not as a
  // script error.
  EXPECT_TRUE(shows(R"(const form = document.querySelector('.meetings-paste');
      return form && [form.getAttribute('aria-label'), form.querySelector('.meetings-paste-name').getAttribute('aria-label'),
                      ...[...form.querySelectorAll('button')].map(b => b.textContent)];)",
                    Json::array({"Transkript einfügen", "Name der Besprechung", "Besprechung erstellen", "Abbrechen"})));
  // layout_problems supplies the script, and an empty array means it found nothing to report. It
  // is worth repeating for each German view, as texts of another length can upset a layout that
  // holds in English.
  EXPECT_TRUE(shows(testing::layout_problems(".meetings"), Json::array()));
  eval("document.querySelector('.meetings-paste').scrollIntoView({block: 'start'}); return 1;");
  EXPECT_TRUE(testing::wait_until([&] {
    return static_cast<bool>(testing::pictured(*host, "chatbot", "meetings-list-in-german", {".meetings-paste", ".meetings-row"}));
  })) << testing::pictured(*host, "chatbot", "meetings-list-in-german", {".meetings-paste", ".meetings-row"}).message();

  click(std::string("[data-meeting-id=\"") + kReview + "\"]");
  EXPECT_TRUE(shows("return document.querySelector('.meetings-transcript-heading')?.textContent ?? null;", "Transkript"));
  // Only the label for a missing speaker is translated; Ada and Grace are stored names and stay as
  // they are.
  EXPECT_TRUE(shows("return [...document.querySelectorAll('.meetings-speaker')].map(s => s.textContent);",
                    Json::array({"Ada", "Grace", "Unbekannter Sprecher"})));
  EXPECT_TRUE(shows("return [...document.querySelectorAll('.meetings-actions button, .meetings-export-button')].map(b => b.textContent);",
                    Json::array({"Umbenennen", "Ordner öffnen", "Vokabular", "Zusammenfassung teilen",
                                 "Transkript teilen", "Senden an…", "Löschen", "Nach Word exportieren"})));
  EXPECT_TRUE(shows(testing::layout_problems(".meetings"), Json::array()));
  eval("document.querySelector('.meetings-transcript-heading').scrollIntoView({block: 'center'}); return 1;");
  // The scrolled page is painted a moment after the scroll.
  EXPECT_TRUE(testing::wait_until([&] {
    return static_cast<bool>(
        testing::pictured(*host, "chatbot", "meeting-in-german", {".meetings-transcript-heading", ".meetings-line"}));
  }));

  // The history opens over the meeting, which stays open beneath it; Escape hides it again.
  click("[data-testid=\"header-history-button\"]");
  // Reads the heading, the close button and the states from inside the panel only, so the opened
  // meeting beneath cannot supply a text that the panel lacks.
  EXPECT_TRUE(shows(R"(const panel = document.querySelector('.meetings-history');
      return panel && [panel.querySelector('h2').textContent, panel.querySelector('[data-testid="session-history-close"]').textContent,
                       ...[...panel.querySelectorAll('.meetings-state')].map(s => s.textContent)];)",
                    Json::array({"Besprechungen", "Schließen", "Unterbrochen", "Fertig"})));
  EXPECT_TRUE(shows(testing::layout_problems(".meetings-history"), Json::array()));
  const std::vector<std::string> history_parts = {".meetings-history h2", ".meetings-history .meetings-row"};
  EXPECT_TRUE(testing::wait_until([&] {
    return static_cast<bool>(testing::pictured(*host, "chatbot", "meeting-history-over-meeting", history_parts));
  })) << testing::pictured(*host, "chatbot", "meeting-history-over-meeting", history_parts).message();
  // The key event is sent to the window and not to an element in the panel, so closing must not
  // depend on where the focus is.
  eval("window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'})); return 1;");
  // Checks both halves at once: the backdrop is gone, and the opened meeting is still the one
  // chosen before the history was shown.
  EXPECT_TRUE(shows("return [document.querySelector('[data-testid=\"session-history-backdrop\"]') === null,"
                    " document.querySelector('.meetings-opened')?.getAttribute('data-meeting-id') ?? null];",
                    Json::array({true, kReview})));
}

}  // namespace
}  // namespace quorvil::sessions
