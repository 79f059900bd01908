// The model side of the workstream pipeline tests: model_peer as the product server (the
// meeting summary job's profile) and as the model behind the agent server the program starts
// from the key file, answering the task extraction and the summary prompts by what they hold.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "support/peer_process.h"

namespace quorvil::testing {

// Found only in the prompt of its own document.
inline constexpr std::string_view kExtractionPromptMark = "Find the tasks that were agreed";
inline constexpr std::string_view kSummaryPromptMark = "Existing to-dos of this meeting:";

// Two tasks as the model lists them; the second's urgency becomes the to-do priority high.
inline constexpr std::string_view kTwoTasks =
    R"([{"description":"Send the budget to Ada","task_type":"DOC","target_files":[],"priority":"High",)"
    R"("assignee":"Bo","deadline":null},{"description":"Book the venue","task_type":"General","target_files":[],)"
    R"("priority":"Urgent","assignee":null,"deadline":"Friday"}])";
inline constexpr std::string_view kSummaryAnswer =
    "<output_locale>en</output_locale>\n# Meeting Summary\n## Decisions\n- The budget goes out on Friday.\n"
    "{{action_items}}\n";

class PipelineModel {
 public:
  // Starts the peer, scripts the job profiles and writes the key file at `key_file`, the agent
  // server on a free port.
  explicit PipelineModel(const std::filesystem::path& key_file);
  // The same on a peer already running (a suite's shared model), writing no key file.
  explicit PipelineModel(const PeerProcess& peer);
  PipelineModel(const PipelineModel&) = delete;
  PipelineModel& operator=(const PipelineModel&) = delete;

  const PeerProcess& peer() const { return *m_peer; }

  // What the extraction and the summary prompts are answered with; the summary is held until
  // release(`hold`) when one is named.
  void answer(std::string_view tasks, std::string_view summary, std::optional<std::string> hold = std::nullopt) const;
  void release(const std::string& hold) const;

  // The last user message of each chat request the model received, in order.
  std::vector<std::string> prompts() const;

 private:
  std::optional<PeerProcess> m_owned;
  const PeerProcess* m_peer;
};

// Stops the agent servers the program started in this process.
void stop_program_agent_servers();

}  // namespace quorvil::testing
