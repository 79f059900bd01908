// The clean-up of participant labels by a model behind the product server: the unresolved
// labels go to the "transcript_correction" relay in one Responses request, and the names that
// come back are checked against the labels before any of them replaces a label. Never fails:
// any problem leaves the prepared labels as they are.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime.h"
#include "speaker_naming/label_preparation.h"
#include "storage/speaker_exchange_records.h"
#include "summary/label_answers.h"

namespace quorvil::speaker_naming {

inline constexpr std::string_view kLabelModel = "gpt-6-luna";
inline constexpr std::size_t kLabelQueriesLimit = 16384;
inline constexpr std::size_t kLabelAnswerLimit = 65536;
inline constexpr std::string_view kLabelCleanupFinished = "Meeting participant label cleanup finished";
inline constexpr std::string_view kNamingLogTarget = "quorvil::speaker_evidence";

// The model's instructions, 709 bytes.
std::string_view label_instructions();

// {"model":…,"instructions":…,"input":<the queries' JSON as one string>,"store":false}.
std::string label_request_body(std::string_view model, std::string_view queries_json);

// The "output_text" parts of every "message" element of a Responses body, joined; nothing when
// the body is no JSON, its status is not "completed" or a member has the wrong type.
std::optional<std::string> responses_output_text(std::string_view body);

// The model's text, trimmed and taken out of a closed "```json" fence, read as answers.
std::optional<std::vector<summary::LabelAnswer>> read_label_response(std::string_view text);

// The accepted answers merged into the prepared labels.
storage::Labels merge_label_answers(const PreparedLabels& prepared, const std::vector<summary::LabelAnswer>& accepted);

struct LabelExchangeOptions {
  std::chrono::milliseconds deadline{8000};  // the whole exchange, the profile fetch included
};

// Without queries, the prepared labels at once (nothing is sent or logged).
core::Task<storage::Labels> reconcile_participant_labels(PreparedLabels prepared, std::string server_base_url,
                                                         std::string token, LabelExchangeOptions options = {});

}  // namespace quorvil::speaker_naming
