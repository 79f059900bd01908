// Vocabulary learning through a whole finish, against the fake audio, realtime and batch
// speech services: the whole-meeting request carries the account memory's spellings, the
// learning stage runs last with the finish's transcription attempt, and an attempt superseded
// before it runs records nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <utility>

#include "memory/memory_store.h"
#include "memory/vocabulary_file.h"
#include "memory/vocabulary_selection.h"
#include "recording/finish_stages.h"
#include "recording/model_stages.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/batch_attempt_record.h"
#include "support/batch_stt_peer.h"
#include "support/recording_app.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "todos/todo_item.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::recording {
namespace finish_learning {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using core::Json;

// Runs a meeting from start to finish with the model stages replaced by small coroutines, except
// vocabulary learning, which is the product's own. SetUp installs these stages and seeds the
// account memory with one term. During the finish, the artifacts stage writes the scored
// vocabulary that learning picks up next, and can also name a newer transcription attempt. The
// cases then compare the account memory and the order of the emitted events with what learning
// should have left.
memory::ScoredTerm strong(std::string term, memory::MemoryEntryKind kind) {
  memory::ScoredTerm out;
  // Copied before the next line moves the string away; the other order would leave the original
  // empty.
  out.original = term;
  out.term = std::move(term);
  out.kind = kind;
  out.source = kind == memory::MemoryEntryKind::Name ? memory::MemorySource::Speaker : memory::MemorySource::Terminology;
  out.score = 95;
  return out;
}

SummaryAnswer answer_with_a_todo() {
  SummaryAnswer answer;
  answer.summary_markdown = "## Summary\n\nWe moved the queue to Kafka.\n";
  todos::IpcTodoItem item;
  item.id = "todo-1";
  item.description = "Move the queue";
  item.created_at = "2026-12-18T05:00:00Z";
  answer.todos.push_back(std::move(item));
  return answer;
}

core::Task<core::Status> ready(ModelStageInput) { co_return core::ok(); }
// Hands the transcript back as a copy, so the later stages see the lines unchanged. The input must
// carry a transcript, since it is dereferenced without a test.
core::Task<core::Result<std::vector<storage::TranscriptLine>>> uncorrected(ModelStageInput input) {
  co_return *input.transcript;
}
core::Task<void> nothing_to_review(ModelStageInput) { co_return; }
core::Task<core::Result<SummaryAnswer>> answered(ModelStageInput, int) { co_return answer_with_a_todo(); }

// What the meeting's summary request leaves for learning: its scored vocabulary over the
// transcript as it now stands (written here, just before learning, so that its evidence
// holds), and for `superseded` a newer transcription attempt named by the meeting.
struct ArtifactsStep {
  storage::StorageRoot root;
  fs::path account_folder;
  bool superseded = false;
};

// Both parameters are taken by value, so the coroutine's frame still owns them after the lambda
// that called it has returned.
core::Task<core::Result<std::string>> documents_then_scored_vocabulary(ArtifactsStep step, ModelStageInput input) {
  auto state = speaker_evidence::load_speaker_state(step.root, input.session_id);
  if (!state) co_return core::fail(state.error().message());
  auto notes = vocabulary::load_correction_notes(step.root, input.session_id);
  if (!notes) co_return core::fail(notes.error().message());
  // The fingerprint covers the lines and notes just loaded from storage, not the transcript in the
  // input. It ties the selection to that state, and a later change to either would no longer match
  // it.
  const memory::Selection selection{memory::transcript_evidence_fingerprint(state->lines, *notes), "p",
                                    {strong("Kafka", memory::MemoryEntryKind::Term),
                                     strong("Ada Lovelace", memory::MemoryEntryKind::Name)}};
  const fs::path meeting = step.account_folder / input.session_id;
  // The temporary stream closes with this statement, so the whole selection is on disk before the
  // stage ends and learning begins.
  std::ofstream(meeting / "data" / "vocabulary_selection.json") << memory::selection_to_text(selection);
  if (step.superseded) {
    // Names an attempt other than the one this finish ran. It is written after transcription and
    // before learning, so only the learning stage meets the changed pointer.
    const storage::BatchAttemptPointer newer{storage::kBatchAttemptPointerVersion, "a-newer-attempt", false};
    if (auto written = storage::write_batch_attempt_pointer(meeting, newer); !written) co_return std::unexpected(written.error());
  }
  // This text returns in the last progress message, "pipeline complete: documents", which both
  // cases search for.
  co_return std::string("documents");
}

class FinishLearningTest : public RecordingTest {
 protected:
  // The model seams read `superseded`, which goes before the harness.
  ~FinishLearningTest() override { harness.await_tasks(); }

  void SetUp() override {
    // One answer is scripted, matching the single whole-meeting request the first case counts.
    auto peer = testing::BatchSttPeer::start(m_files.path(), Json::array({Json{{"json", testing::two_speaker_answer()}}}));
    ASSERT_TRUE(peer) << peer.error().message;
    m_batch.emplace(std::move(*peer));
    keys.asr.elevenlabs.batch_url = m_batch->url();
    record_realtime_and_batch();

    auto stages = std::make_shared<FinishStagesState>();
    auto& model = stages->stages.model;
    model.prepare_model_jobs = ready;
    model.correct_transcript = uncorrected;
    model.review_screenshots = nothing_to_review;
    model.run_summary_job = answered;
    // The folder and the flag are read when the stage runs, not when it is installed here, so a
    // case can still set the flag after SetUp.
    model.create_artifacts = [this](ModelStageInput input, std::vector<todos::IpcTodoItem>, std::string) {
      return documents_then_scored_vocabulary({root(), account_folder(7), superseded}, std::move(input));
    };
    // The one stage taken from the product, because it is what these cases test.
    model.learn_vocabulary = product_model_stage_seams().learn_vocabulary;
    harness.states().manage(stages);

    fs::create_directories(memory::memory_dir(7));
    // The baseline for both cases: Redis has to appear in the speech request, and memory must end
    // with it plus two learned terms, or with it alone.
    testing::write_file(memory::memory_dir(7) / "vocabulary.md", "## Terms\n- Redis\n");
  }
  void TearDown() override { stop_everything(); }

  // Records until the live line came and more than a second of audio is kept, then finishes.
  std::string record_and_finish() {
    // The checks here are EXPECT because a fatal ASSERT cannot be used in a function that returns
    // a value. A failed start or finish returns an empty id instead, which the callers assert
    // against.
    auto started = harness.call("start_recording", {{"sessionName", "Queues"}});
    EXPECT_TRUE(started && started->ok && started->value["success"] == true);
    if (!started || !started->ok) return {};
    const auto id = started->value["data"]["id"].get<std::string>();
    EXPECT_TRUE(testing::wait_until([&] { return saw_live_line() && fs::exists(account_folder(7) / id / "data"); }, 30s));
    EXPECT_TRUE(testing::wait_until([&] { return kept_bytes() > 48000; }, 30s));
    auto finished = harness.call("finish_recording", Json::object(), {}, 180s);
    EXPECT_TRUE(finished && finished->ok);
    if (!finished || !finished->ok) return {};
    EXPECT_EQ(finished->value["data"]["state"], "ready") << finished->value.dump();
    return id;
  }
  bool saw_live_line() {
    for (const auto& line : payloads("transcript:line")) {
      if (line["isFinal"] == true) return true;
    }
    return false;
  }
  // Reads the size under the pipeline's own lock, as capture may be adding audio meanwhile. No
  // kept audio, a lock not gained and a 10 second timeout all give 0, so a caller that polls
  // simply tries again.
  std::size_t kept_bytes() {
    auto read = [](capture::AudioPipelineState* state) -> core::Task<std::size_t> {
      auto locked = co_await state->lock();
      if (!locked || !locked.get()->kept_pcm) co_return 0;
      co_return locked.get()->kept_pcm->size();
    };
    return core::Runtime::global().block_on(read(&harness.states().state<capture::AudioPipelineState>()), 10s).value_or(0);
  }
  // Where the first event named `event` (with `payload`, when given) came, or none.
  std::optional<std::size_t> position(const std::string& event, const std::optional<Json>& payload = std::nullopt) const {
    const auto all = events();
    // The index serves as the event's time: a lower one was emitted earlier.
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].event == event && (!payload || all[i].payload == *payload)) return i;
    }
    return std::nullopt;
  }

  // Read through the fixture when the artifacts stage runs, so a case sets it before
  // record_and_finish().
  bool superseded = false;
  // Declared before the peer and so destroyed after it, since the peer is started on this
  // directory.
  testing::TempDir m_files;
  std::optional<testing::BatchSttPeer> m_batch;
};

TEST_F(FinishLearningTest, TheMeetingsStrongTermsAreLearnedLastWithItsAttempt) {
  const auto id = record_and_finish();
  ASSERT_FALSE(id.empty());

  // The whole-meeting request ran inside the finish's memory scope and carried its spellings.
  const auto sent = m_batch->calls();
  ASSERT_EQ(sent.size(), 1u);
  // Redis alone: Kafka and Ada Lovelace enter the selection only after this request has gone out.
  EXPECT_EQ(sent[0]["fields"]["keyterms"], Json::array({"Redis"}));

  auto loaded = memory::load_memory(memory::memory_dir(7));
  ASSERT_TRUE(loaded);
  // Compared as a set of term and kind, so the order of entries in memory does not matter.
  std::set<std::pair<std::string, memory::MemoryEntryKind>> remembered;
  for (const auto& entry : loaded->entries) remembered.emplace(entry.term, entry.kind);
  EXPECT_EQ(remembered, (std::set<std::pair<std::string, memory::MemoryEntryKind>>{
                            {"Redis", memory::MemoryEntryKind::Term},
                            {"Kafka", memory::MemoryEntryKind::Term},
                            {"Ada Lovelace", memory::MemoryEntryKind::Name}}));
  ASSERT_TRUE(loaded->state.notice);
  EXPECT_EQ(loaded->state.notice->session_id, id);

  // After the to-dos and the documents: learning is the finish's last stage.
  const auto learned = position("memory:updated", Json{{"accountId", 7}});
  const auto todos = position("todo:list");
  const auto documents = position("pipeline:progress", Json{{"stage", "artifact_pipeline"},
                                                            {"percent", 100},
                                                            {"message", "pipeline complete: documents"}});
  ASSERT_TRUE(learned && todos && documents);
  EXPECT_LT(*todos, *learned);
  EXPECT_LT(*documents, *learned);
  EXPECT_EQ(payloads("memory:updated").size(), 1u);
}

TEST_F(FinishLearningTest, AnAttemptSupersededBeforeLearningRecordsNothing) {
  superseded = true;
  const auto id = record_and_finish();
  ASSERT_FALSE(id.empty());
  // The selection exists and the documents stage completed, so learning had its input. Memory
  // staying unchanged below is then due to the newer attempt, not to a missing file.
  ASSERT_TRUE(fs::exists(account_folder(7) / id / "data" / "vocabulary_selection.json"));
  ASSERT_TRUE(position("pipeline:progress", Json{{"stage", "artifact_pipeline"},
                                                 {"percent", 100},
                                                 {"message", "pipeline complete: documents"}}));

  // The hand-written list stays as it was; its reading only noted its entry's origin.
  EXPECT_EQ(testing::read_file(memory::memory_dir(7) / "vocabulary.md"), "## Terms\n- Redis\n");
  auto loaded = memory::load_memory(memory::memory_dir(7));
  ASSERT_TRUE(loaded);
  // Redis is the single entry left. No notice, undo or meeting additions may appear either, so the
  // skipped attempt leaves no trace in the state.
  EXPECT_EQ(loaded->entries.size(), 1u);
  EXPECT_FALSE(loaded->state.notice);
  EXPECT_FALSE(loaded->state.undo);
  EXPECT_TRUE(loaded->state.meeting_additions.empty());
  EXPECT_FALSE(saw("memory:updated"));
}

}  // namespace finish_learning
}  // namespace quorvil::recording
