// Everything a hand-off carries, built from one meeting and a selection: the brief the agent
// reads first, the rewritten to-dos, the attached files with the bytes of the chosen ones,
// the saved screenshots, the warnings and the review token digesting all of it. Reads only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "handoff/handoff_selection.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "todos/todo_item.h"
#include "visual/saved_screenshots.h"
#include "visual/visual_references.h"

namespace quorvil::handoff {

// The limits the saved screenshots of a hand-off count toward as well.
inline constexpr std::uint64_t kMaxHandoffFileBytes = visual::kMaxHandoffImageBytes;
inline constexpr std::uint64_t kMaxHandoffTotalBytes = visual::kMaxHandoffBytes;

struct HandoffFileRecord {
  std::string id;
  std::string name;
  std::string source_path;
  bool available = false;
};

struct PackageFile {
  std::string path;   // inside the package, "/" separators
  std::string bytes;  // the bytes digested into the review token
};

struct HandoffScreenshot {
  std::string path;
  std::string sha256;
  std::vector<visual::VisualReference> references;
};

struct HandoffContents {
  std::string meeting_name;
  std::string brief;
  std::vector<todos::IpcTodoItem> todos;
  std::vector<HandoffFileRecord> files;
  std::vector<PackageFile> package_files;
  std::vector<HandoffScreenshot> screenshots;
  std::vector<std::string> warnings;
  std::vector<std::pair<std::string, std::vector<std::string>>> task_warnings;  // to-do id -> its warnings
  std::size_t screenshot_count = 0;
  std::string review_token;
};

struct EvidenceExcerpt {
  std::string line_id;
  std::string text;
  std::size_t start = 0;  // UTF-16 code units within the line's text
  std::size_t end = 0;
};

// `root` is the meeting root pinned for the command (Fixed or Account).
core::Result<HandoffContents> build_handoff_contents(const storage::StorageRoot& root, const HandoffSelection& selection);

// A passage reference ("<line>#passage:<start>:<end>") resolved on its line, else the whole
// line of that id, trimmed; none when neither gives text.
std::optional<EvidenceExcerpt> resolve_evidence_reference(std::string_view reference,
                                                          const std::vector<storage::TranscriptLine>& lines);

}  // namespace quorvil::handoff
