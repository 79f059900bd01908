// Seeded loops over the readers of text a model wrote for task extraction: the task answer's
// four readings and the extraction tool's output. No crash, no sanitizer report, no hang.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "summary/text_mutator.h"
#include "workstream/task_extractor.h"

namespace quorvil::workstream {
namespace {

constexpr int kTaskAnswerFuzzRounds = 3000;

TEST(TaskAnswerFuzzTest, MutatedAnswersAreReadOrRefused) {
  const std::string seeds[] = {
      R"([{"description":"Send [the] deck","task_type":"PPT","target_files":["a.pptx"],"priority":"high","assignee":null}])",
      "Sure:\n```json\n[[\"Plan\",\"general\",[],\"low\",null,\"Friday\"]]\n```\n",
      R"({"notes":["a"],"tasks":[{"description":"x\"]","task_type":"code","target_files":[],"priority":"Urgent"}]})",
      std::string(200, '[') + std::string(200, ']'),
  };
  summary::testing::Mutator mutator(20261218, "[]{}\",:`\\json \n");
  for (int round = 0; round < kTaskAnswerFuzzRounds; ++round) {
    auto text = mutator.mutate(seeds[round % std::size(seeds)]);
    (void)read_task_answer(text);
    auto json = core::Json::parse(text, nullptr, false);
    if (!json.is_discarded()) (void)read_task_extract_output(json);
  }
}

}  // namespace
}  // namespace quorvil::workstream
