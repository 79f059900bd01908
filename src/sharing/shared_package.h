// The shared meeting package: the one JSON document in which a meeting travels to another
// person (title, date, transcript lines, notes, to-dos, correction notes and summary
// citations; never audio, files, chat or screenshots), with its reader and its two writers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "summary/summary_citations.h"
#include "todos/todo_item.h"

namespace quorvil::sharing {

struct SharedLine {
  std::string id;
  std::uint64_t timestamp = 0;
  std::optional<std::uint64_t> end_timestamp;
  std::optional<std::string> speaker;
  std::string text;
  friend bool operator==(const SharedLine&, const SharedLine&) = default;
};

struct SharedNote {
  std::string id;
  std::string content;
  bool is_edited = false;
  std::string created_at;
  std::string updated_at;
  friend bool operator==(const SharedNote&, const SharedNote&) = default;
};

struct SharedTodo {
  std::string id;
  std::string description;
  todos::TodoStatus status = todos::TodoStatus::Pending;
  todos::TodoPriority priority = todos::TodoPriority::Medium;
  std::vector<std::string> utterances;
  std::string created_at;
  std::optional<std::string> completed_at;
  bool omitted_file_dependency = false;
  friend bool operator==(const SharedTodo&, const SharedTodo&) = default;
};

struct SharedCorrection {
  std::string original;
  std::string corrected;
  std::string reason;
  friend bool operator==(const SharedCorrection&, const SharedCorrection&) = default;
};

struct SharedSessionPackage {
  bool summary_speaker_names_stale = false;
  std::uint32_t schema_version = 1;
  std::string title;
  std::string meeting_date;
  std::vector<SharedLine> transcript;
  std::vector<SharedNote> notes;
  std::vector<SharedTodo> todos;
  std::vector<SharedCorrection> correction_notes;
  std::vector<summary::SummaryCitationItem> summary_citations;
  friend bool operator==(const SharedSessionPackage&, const SharedSessionPackage&) = default;
};

// The package and its own records refuse members they do not define and members given
// twice; the citation records skip members they do not define. The first problem is the
// reader's message; from text it ends with " at line L column C" of the value at fault.
core::Result<SharedSessionPackage> read_shared_session_package(std::string_view text);
core::Result<SharedSessionPackage> shared_session_package_from_value(const core::Json& value);

// Members in declaration order; `summarySpeakerNamesStale` and `actionItem` only when true,
// `passages` only when present, absent `endTimestamp`, `speaker` and `completedAt` as null.
core::Json shared_session_package_to_value(const SharedSessionPackage& package);
// The same as compact JSON bytes (no white space); text that is not UTF-8 fails.
core::Result<std::string> serialize_shared_session_package(const SharedSessionPackage& package);

}  // namespace quorvil::sharing
