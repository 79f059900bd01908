// The three artifacts of a processed meeting and their payloads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "artifacts/artifact_store.h"
#include "support/temp_dir.h"
#include "workstream/meeting_artifacts.h"

namespace quorvil::workstream {
namespace {

namespace fs = std::filesystem;
using artifacts::Artifact;
using artifacts::ArtifactType;

storage::TranscriptLine line(std::string id, std::optional<bool> is_final, std::optional<std::string> speaker = "Ana") {
  // Built before id is moved from below. The spaces at both ends show where the text is trimmed
  // and where it is kept.
  std::string text = " said " + id + " ";
  return storage::TranscriptLine{.id = std::move(id), .speaker = std::move(speaker), .text = std::move(text), .is_final = is_final};
}

// Status, priority and task type are left alone, so the payload checked later shows their
// defaults: pending, medium and general.
todos::IpcTodoItem todo(std::string id) {
  todos::IpcTodoItem item;
  item.id = std::move(id);
  item.description = "Send the plan";
  item.attribution = todos::TodoAttribution::None;
  item.utterances = {"l1"};
  item.created_at = "2026-12-18T10:00:00Z";
  return item;
}

class MeetingArtifactsTest : public ::testing::Test {
 protected:
  // Sorts by the type's numeric value so that the tests can rely on transcript, summary, to-do
  // list at indexes 0, 1 and 2, whatever order the listing has.
  std::vector<Artifact> stored() {
    auto listing = artifacts::list_artifacts(m_dir / "artifacts").value();
    std::sort(listing.artifacts.begin(), listing.artifacts.end(),
              [](const Artifact& a, const Artifact& b) { return static_cast<int>(a.type) < static_cast<int>(b.type); });
    return listing.artifacts;
  }
  core::Result<PipelineRunResult> create(const std::vector<storage::TranscriptLine>& lines,
                                         const std::vector<todos::IpcTodoItem>& items, std::string_view summary) {
    return create_meeting_artifacts(m_dir / "artifacts", storage::StorageRoot::fixed(m_dir / "sessions"), "m1", lines,
                                    items, summary);
  }

  testing::TempDir m_dir;
};

TEST_F(MeetingArtifactsTest, TranscriptSummaryAndTodosCiteTheTranscript) {
  // The lines differ in finality: l1 is final, l2 does not say and l3 is not final. Only l3 is
  // left out, so a missing flag counts as final. l2 also has no speaker.
  auto result = create({line("l1", true), line("l2", std::nullopt, std::nullopt), line("l3", false)}, {todo("task-1")},
                       "# Summary\nAna said hello.");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(pipeline_run_result_to_json(*result).dump(),
            R"({"sessionId":"m1","stage":"ready","tasksFound":1,"tasksExecuted":0,"success":true})");
  auto all = stored();
  ASSERT_EQ(all.size(), 3u);
  const auto& transcript = all[0];
  EXPECT_EQ(transcript.type, ArtifactType::Transcript);
  EXPECT_EQ(transcript.workspace_id, "m1");
  EXPECT_TRUE(transcript.metadata.is_null());
  EXPECT_TRUE(transcript.inputs.empty());
  // The full text trims each line and puts the speaker in brackets, or nothing when there is none;
  // the lines below keep their text with its spaces.
  EXPECT_EQ(transcript.payload["fullText"], "[Ana] said l1\nsaid l2");
  EXPECT_EQ(transcript.payload["lines"].size(), 2u);
  EXPECT_EQ(transcript.payload["lines"][1].dump(), R"({"id":"l2","timestamp":0,"text":" said l2 "})");

  // The summary and the to-do list both point to the transcript by its ID, so it has to be stored
  // before them.
  const std::vector<artifacts::ArtifactRef> source = {{transcript.id, 1, "source_transcript"}};
  const auto& summary = all[1];
  EXPECT_EQ(summary.type, ArtifactType::MeetingSummary);
  EXPECT_EQ(summary.inputs, source);
  EXPECT_EQ(summary.metadata.dump(), R"({"auto":true})");
  // ordered_json keeps the keys in the order written, which the comparison of dumped text depends
  // on. The output path is only named; no document is created there.
  EXPECT_EQ(summary.payload.dump(),
            nlohmann::ordered_json({{"summaryMarkdown", "# Summary\nAna said hello."},
                                    {"highlights", nlohmann::ordered_json::array()},
                                    {"outputFilePath", (m_dir / "sessions" / "m1" / "output" / "meeting_summary.docx").string()}})
                .dump());
  const auto& todo_list = all[2];
  EXPECT_EQ(todo_list.type, ArtifactType::TodoList);
  EXPECT_EQ(todo_list.inputs, source);
  EXPECT_EQ(todo_list.payload.dump(),
            R"({"todos":[{"id":"task-1","description":"Send the plan","status":"pending","priority":"medium",)"
            R"("taskType":"general","attribution":"none","utterances":["l1"],"createdAt":"2026-12-18T10:00:00Z"}]})");
  // Nothing is written into the meeting folder.
  EXPECT_FALSE(fs::exists(m_dir / "sessions"));
}

TEST_F(MeetingArtifactsTest, EdgeCases) {
  // Every line not final: all of them are the transcript.
  ASSERT_TRUE(create({line("l1", false), line("l2", false)}, {}, "ok"));
  auto all = stored();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].payload["fullText"], "[Ana] said l1\n[Ana] said l2");
  // No to-dos still make a to-do list.
  EXPECT_EQ(all[2].payload.dump(), R"({"todos":[]})");
}

TEST_F(MeetingArtifactsTest, Refusals) {
  // A speaker tag still in the summary is refused before the first artifact is stored, as the
  // missing folder shows. That check has to precede the next step, which puts a file at the same
  // path.
  auto unresolved = create({line("l1", true)}, {}, "Asked by <@speaker:abc>.");
  ASSERT_FALSE(unresolved);
  EXPECT_EQ(unresolved.error().message, "Summary projection is incomplete");
  EXPECT_FALSE(fs::exists(m_dir / "artifacts"));

  testing::write_file(m_dir / "artifacts", "a file where the folder belongs");
  // The transcript is stored first, so it is the one named in the error, and its failure ends the
  // whole call. Only the start is compared because the system's own error text follows.
  auto blocked = create({line("l1", true)}, {}, "ok");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().message.starts_with("Failed to create transcript artifact: Io(")) << blocked.error().message;
}

TEST_F(MeetingArtifactsTest, ASummaryArtifactThatCannotBeStoredIsPassedOver) {
  // A summary that is not UTF-8 cannot be written as JSON.
  auto result = create({line("l1", true)}, {todo("task-1")}, "broken \xff summary");
  // Unlike a transcript that cannot be stored, this failure leaves the result a success, and the
  // to-do list is still stored after it.
  ASSERT_TRUE(result) << result.error().message;
  auto all = stored();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].type, ArtifactType::Transcript);
  EXPECT_EQ(all[1].type, ArtifactType::TodoList);
}

}  // namespace
}  // namespace quorvil::workstream
