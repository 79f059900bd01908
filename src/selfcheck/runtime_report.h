// The runtime self-check's report, the one record every mode prints and a passing check or
// readback stores, and the fresh process's readback of the meeting the check saved.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/record.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kRuntimeReportFile = "standalone-report.json";
inline constexpr std::string_view kRuntimeReadbackFile = "standalone-readback.json";
inline constexpr std::string_view kSessionCheckpointFile = "session-checkpoint";
inline constexpr std::string_view kRuntimeMeetingTitle = "Synthetic standalone runtime";
// Written into the fixture documents and the saved summary, and looked for in both.
inline constexpr std::string_view kDocumentSentinel = "QUORVILRUNTIMEDOCSENTINEL27";

struct RuntimeReport {
  bool passed = false;
  std::string phase;
  bool release_build = true;
  bool resources_contained = false;
  std::uint64_t parser_formats = 0;
  bool python_modules_contained = false;
  bool skills_rendered = false;
  bool prompts_rendered = false;
  bool guard_installed_matches = false;
  bool guard_factory_loaded = false;
  bool opencode_version_matches = false;
  bool opencode_listener_owned = false;
  bool opencode_session_created = false;
  bool opencode_stopped = false;
  bool ffmpeg_roundtrip_matches = false;
  bool session_saved_and_reloaded = false;
  bool fresh_process_readback = false;

  static constexpr auto fields() {
    using R = RuntimeReport;
    return core::record<R>(
        "Report", core::field("passed", &R::passed), core::field("phase", &R::phase),
        core::field("releaseBuild", &R::release_build), core::field("resourcesContained", &R::resources_contained),
        core::field("parserFormats", &R::parser_formats),
        core::field("pythonModulesContained", &R::python_modules_contained),
        core::field("skillsRendered", &R::skills_rendered), core::field("promptsRendered", &R::prompts_rendered),
        core::field("guardInstalledMatches", &R::guard_installed_matches),
        core::field("guardFactoryLoaded", &R::guard_factory_loaded),
        core::field("opencodeVersionMatches", &R::opencode_version_matches),
        core::field("opencodeListenerOwned", &R::opencode_listener_owned),
        core::field("opencodeSessionCreated", &R::opencode_session_created),
        core::field("opencodeStopped", &R::opencode_stopped),
        core::field("ffmpegRoundtripMatches", &R::ffmpeg_roundtrip_matches),
        core::field("sessionSavedAndReloaded", &R::session_saved_and_reloaded),
        core::field("freshProcessReadback", &R::fresh_process_readback));
  }
};

// The report as one compact line; the line {"passed":false} when it cannot be written.
std::string runtime_report_line(const RuntimeReport& report);

// Creates <root>/<file> (never replacing one) holding the report pretty-printed with two-space
// indentation and no final line feed; "report_failed" on any failure.
core::Status write_runtime_report(const std::filesystem::path& root, std::string_view file,
                                  const RuntimeReport& report);

// Every key required, none twice; other keys are ignored.
core::Result<RuntimeReport> parse_runtime_report(std::string_view text);

// The text equals the document sentinel exactly.
bool is_document_sentinel(std::string_view text);

// Creates <root>/session-checkpoint (never replacing one) holding the meeting's id; the caller
// names the failure.
core::Status write_session_checkpoint(const std::filesystem::path& root, std::string_view session_id);

// The meeting named by <root>/session-checkpoint lies under <root>/sessions, is titled
// "Synthetic standalone runtime" and its summary is the sentinel; else "readback_failed".
core::Status verify_runtime_readback(const std::filesystem::path& root);

}  // namespace quorvil::selfcheck
