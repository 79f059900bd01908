// What the agent receives with the screenshots chosen for a to-do execution: one attachment
// per screenshot (PNGs as previews of at most 1,600 pixels on the long edge) and a section
// after the task prompt naming each attachment's stored file and transcript references. The
// screenshots are read and verified again, so one removed or changed since the choice stops
// the execution.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/message_request.h"
#include "core/error.h"
#include "visual/visual_references.h"

namespace quorvil::visual_agent {

inline constexpr std::string_view kExecutionTemplateName = "execute-screenshots.md";
inline constexpr std::uint32_t kExecutionLongEdge = 1600;
inline constexpr std::size_t kMaxAttachmentBytes = 20'971'520;

struct ExecutionScreenshotSection {
  std::string text;
  std::vector<agent::FilePart> attachments;
};

// The compact list of the references, keys in byte order, the image file left out.
std::string reference_excerpts_json(const std::vector<visual::VisualReference>& references);

// The message for the chosen stored names; the task prompt alone when none is chosen.
// Blocking; takes the visual storage lock while it reads.
core::Result<ExecutionScreenshotSection> build_execution_screenshot_section(const std::filesystem::path& meeting_dir,
                                                                            const std::string& task_prompt,
                                                                            const std::set<std::string>& selected);

}  // namespace quorvil::visual_agent
