// The pieces the hand-off brief is made of, each appended in its fixed wording, and the
// warning texts the brief closes with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvil::handoff {

void append_heading(std::string& brief, std::string_view meeting_name);
void append_task(std::string& brief, std::size_t number, std::string_view description);
void append_target(std::string& brief, std::string_view target);
void append_summary(std::string& brief, std::string_view summary);
void append_evidence_heading(std::string& brief);
void append_excerpt(std::string& brief, std::string_view speaker, std::string_view excerpt);
void append_attached_file(std::string& brief, std::string_view package_name);
void append_screenshot_heading(std::string& brief);
void append_screenshot(std::string& brief, std::size_t number, std::string_view image_path);
void append_reference(std::string& brief, std::uint64_t captured_at_ms, std::uint64_t speech_timestamp_ms,
                      std::string_view text);
// The missing-context heading and one line per warning; nothing when there is none.
void append_missing_context(std::string& brief, const std::vector<std::string>& warnings);

std::string unbound_target_text(std::string_view file_name, std::string_view short_id);
std::string needs_file_warning(std::size_t number, std::string_view hint);
std::string target_warning(std::string_view unbound_target);
std::string unavailable_excerpts_warning(std::size_t count);

}  // namespace quorvil::handoff
