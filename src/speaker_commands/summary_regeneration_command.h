// "regenerate_speaker_summary": the front end asks for a meeting's summary written again for
// the speakers' current names (optionally with another summary template). The edit guards
// first, the job in a model-job scope of its own, then the summary read back and announced to
// every window as "notes:produced" before the answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "model_jobs/model_job_command_error.h"
#include "sessions/session_manager.h"
#include "templates/template_catalogue.h"

namespace quorvil::speaker_commands {

inline constexpr std::string_view kRegeneratingWhileBusy = "Finish recording or processing before regenerating the summary.";
inline constexpr std::string_view kRegenerationProducedNothing = "Regeneration produced no summary.";
inline constexpr std::string_view kSummaryEditedAfterRegeneration =
    "The summary was edited after regeneration. Reload the meeting.";

// {"snapshot": the speaker-names view without its preview, "notes": [the one note],
//  "citations": [...]}.
core::Task<std::expected<core::Json, model_jobs::ModelJobCommandError>> regenerate_speaker_summary(
    host::AppHandle app, std::string session_id, std::int64_t expected_user_id, std::uint64_t expected_revision,
    std::string expected_summary, std::optional<templates::TemplateId> template_id,
    sessions::SessionManagerState& state);

}  // namespace quorvil::speaker_commands
