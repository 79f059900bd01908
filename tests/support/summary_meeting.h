// A meeting ready for its summary to be generated again, and an answer of the unified request
// for it: two spoken lines, a meeting template that places the action items, a name its user
// gave it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "storage/session_record.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "templates/meeting_template.h"

namespace quorvil::testing {

// Two new to-dos (the second under an id an earlier run gave another to-do) and one action
// item for a person.
inline constexpr std::string_view kGeneratedAnswer = R"(<output_locale>en</output_locale>
<title>"Budget review and launch plan."</title>
<summary>
# Meeting Summary
## Decisions
- [U001] We ship the budget on Friday.
{{action_items}}
</summary>
<todos>
```json
{"file_groups":[],"unattached_files":[],"new_files":[{"description":"Write the launch plan","task_type":"doc","utterances":["U002"]},{"description":"Book the venue","task_type":"doc","utterances":["U002"]}],"general":[{"description":"Call the vendor","assignee":"Bo","utterances":["U001"]}]}
```
</todos>
<citations>{"items":[{"bullet":"We ship the budget on Friday.","utterances":["U001"]}]}</citations>)";

inline constexpr std::string_view kUserMeetingName = "Budget sync";

// The prompt documents of the unified request, for OPENCODE_PROMPTS_DIR.
inline std::filesystem::path prompt_documents_dir() {
  return std::filesystem::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts";
}

inline void seed_summary_meeting(const storage::StorageRoot& root, const std::string& id) {
  const auto folder = storage::scoped_storage_root(root).value() / id;
  std::filesystem::create_directories(folder / "data");
  storage::SessionMetadata record;
  record.id = id;
  record.name = std::string(kUserMeetingName);
  record.state = storage::SessionState::Ready;
  record.created_at = "2026-03-01T10:00:00+00:00";
  record.updated_at = "2026-03-01T11:00:00+00:00";
  ASSERT_TRUE(storage::save_session_metadata(root, record));

  auto spoken = [](std::string line_id, std::string text, std::string speaker) {
    storage::TranscriptLine line;
    line.id = std::move(line_id);
    line.text = std::move(text);
    line.speaker = std::move(speaker);
    return line;
  };
  std::ofstream(folder / "data" / "realtime_transcript.json", std::ios::binary)
      << *storage::serialize_transcript_lines_pretty({spoken("l1", "We ship the budget on Friday.", "voice:1"),
                                                        spoken("l2", "I will write the launch plan.", "voice:2")});
  templates::MeetingTemplate choice;
  choice.structure = "# Meeting Summary\n## Decisions\n- (what was agreed)\n{{action_items}}";
  choice.action_items = true;
  ASSERT_TRUE(templates::save_meeting_summary_template(root, id, choice));
}

}  // namespace quorvil::testing
