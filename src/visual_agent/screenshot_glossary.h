// The screenshot glossary of a meeting for its transcript correction: up to five mutually
// different screenshots sent to the agent server with a fixed prompt, the terms it reads off
// them cached in "glossary.json" under a key of the prompt, the model and the screenshot
// list, so that an unchanged meeting asks nothing the second time.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/message_request.h"
#include "agent/opencode_agent_service.h"
#include "core/error.h"
#include "core/runtime.h"
#include "visual/visual_references.h"
#include "vocabulary/parsed_file.h"

namespace quorvil::visual_agent {

inline constexpr std::string_view kGlossaryTemplateName = "screenshot-glossary.md";
inline constexpr std::size_t kMaxGlossaryImages = 5;
inline constexpr std::uint64_t kMaxGlossaryWalkBytes = 134'217'728;
inline constexpr std::uint32_t kGlossaryLongEdge = 1600;
inline constexpr std::string_view kGlossaryTemplateMissing = "Screenshot glossary template missing";
inline constexpr std::string_view kGlossaryStorageUnavailable = "Screenshot storage unavailable";
inline constexpr std::string_view kGlossaryToolsRefused =
    "Screenshot terminology failed: the sidecar sent tools to a job configured without tools";
inline constexpr std::string_view kGlossaryIncomplete =
    "Screenshot terminology did not complete; check the model job diagnostics";
inline constexpr std::string_view kGlossaryPreparationFailed = "Screenshot preparation failed";

// The screenshots sent: the middle candidate and up to four that differ most, in candidate
// order, each at most 1,600 pixels on the long edge as a PNG data URL. Files past 128 MiB of
// walking and unreadable ones are left out. Blocking.
core::Result<std::vector<agent::FilePart>> prepare_glossary_images(const std::filesystem::path& folder,
                                                                   const std::vector<visual::VisualReference>& candidates);

// The template filled with no values; empty (and a line on standard error) when it is missing.
std::string load_prompt_or_empty(std::string_view name);

// The line that names the job's model in the cache key.
std::string glossary_model_identity(const agent::OpencodeAgentService& service);

// The glossary document of the meeting's visual-context folder, none without terms.
core::Task<core::Result<std::optional<vocabulary::ParsedFile>>> run_screenshot_glossary(std::filesystem::path folder,
                                                                                        agent::OpencodeAgentService service);

// The correction's glossary seam for the screenshot-terminology job's service.
std::function<core::Task<core::Result<std::optional<vocabulary::ParsedFile>>>(std::filesystem::path)>
screenshot_glossary_of(agent::OpencodeAgentService service);

}  // namespace quorvil::visual_agent
