// Saving an edited summary note of a long meeting as the meeting view does: "update_summary_note"
// through the command bridge on the open meeting of 20,000 lines with a summary document and 300
// citations, the note, summary.md and the summary document written again and the speaker names
// view answered. Target: under 200 ms (Release). The same edit by the command alone, without the
// bridge's reading of the answer into JSON, shows what the command itself costs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "long_speaker_meeting.h"
#include "speaker_commands/summary_note_update.h"
#include "support/run_task.h"

namespace {

using namespace quorvil;
using core::Json;

// Edits the open meeting's one note again and again, each edit by `save` (the text of a refusal,
// empty when saved).
template <class Save>
void edit_repeatedly(benchmark::State& state, Save save) {
  bench::LongSpeakerMeeting meeting;
  auto& harness = meeting.harness;
  auto opened = harness.call("load_session", {{"sessionId", "m1"}}, {}, std::chrono::minutes(1));
  if (!opened || !opened->ok || opened->value["success"] != true) std::abort();
  // The meeting has one note; its text is the whole summary.
  const Json notes = opened->value["data"]["notes"];
  if (notes.size() != 1) std::abort();
  speaker_commands::SummaryNoteUpdateRequest request;
  request.session_id = "m1";
  request.expected_user_id = bench::LongSpeakerMeeting::kUser;
  request.note_id = notes[0]["id"].get<std::string>();
  request.expected_content = notes[0]["content"].get<std::string>();

  int edit = 0;
  for (auto _ : state) {
    request.expected_summary = request.expected_content;
    request.content = "We ship the budget on day " + std::to_string(++edit) + ".";
    const std::string refused = save(harness, *meeting.manager, request);
    if (!refused.empty()) {
      state.SkipWithError(refused.c_str());
      break;
    }
    request.expected_content = request.content;
  }
}

void BM_EditSummaryNoteOfLongMeeting(benchmark::State& state) {
  edit_repeatedly(state, [](testing::CommandHarness& harness, sessions::SessionManagerState&,
                            const speaker_commands::SummaryNoteUpdateRequest& r) -> std::string {
    auto answer = harness.call("update_summary_note", {{"request",
                                                        {{"sessionId", r.session_id},
                                                         {"expectedUserId", r.expected_user_id},
                                                         {"noteId", r.note_id},
                                                         {"expectedSummary", r.expected_summary},
                                                         {"expectedContent", r.expected_content},
                                                         {"content", r.content}}}});
    if (!answer) return answer.error().message;
    return answer->ok ? "" : answer->error_text();
  });
}
BENCHMARK(BM_EditSummaryNoteOfLongMeeting)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(quorvil::bench::iterations(10))
    ->Repetitions(quorvil::bench::repetitions(5));

void BM_EditSummaryNoteByTheCommandAlone(benchmark::State& state) {
  edit_repeatedly(state, [](testing::CommandHarness& harness, sessions::SessionManagerState& manager,
                            const speaker_commands::SummaryNoteUpdateRequest& r) -> std::string {
    auto answer = testing::run(speaker_commands::update_summary_note(r, manager, harness.app()));
    if (!answer) return answer.error().message;
    benchmark::DoNotOptimize(answer->text);
    return "";
  });
}
BENCHMARK(BM_EditSummaryNoteByTheCommandAlone)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(quorvil::bench::iterations(10))
    ->Repetitions(quorvil::bench::repetitions(5));

}  // namespace
