// Task extraction: the agent is asked for the to-dos of a transcript ("task-extractor-llm.md")
// and its answer is read into task items, whichever of the usual wrappings a model chose.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/runtime.h"
#include "workstream/extracted_tasks.h"

namespace quorvil::workstream {

inline constexpr std::string_view kTaskExtractorPromptName = "task-extractor-llm.md";
inline constexpr std::string_view kTaskArrayNotFound = "JSON parse error: could not extract task array";

struct TaskExtractorError {
  enum class Kind { AgentService, ParsingFailed };
  Kind kind = Kind::AgentService;
  std::string detail;

  // "Agent service error: <detail>" or "Parsing failed: <detail>".
  std::string display() const;
};

// Sends one prompt to the agent and answers the text of its reply, or the failure's text.
using AgentPromptCall = std::function<core::Task<core::Result<std::string>>(std::string prompt)>;

// The document filled with the transcript as given; the transcript itself (after the standard
// error line) when the document cannot be loaded.
std::string task_extractor_prompt(std::string_view transcript);

// The first reading that succeeds: the whole answer as an array of items, the first fenced
// block's content as one, the first balanced array, or the whole answer as an object whose
// "tasks" holds the array. One bad item fails its reading.
std::optional<std::vector<TodoItem>> read_task_answer(std::string_view answer);

class TaskExtractor {
 public:
  explicit TaskExtractor(AgentPromptCall send) : m_send(std::move(send)) {}

  // A blank transcript gives no tasks without asking the agent.
  core::Task<std::expected<std::vector<TodoItem>, TaskExtractorError>> extract_tasks(std::string transcript) const;

 private:
  AgentPromptCall m_send;
};

}  // namespace quorvil::workstream
