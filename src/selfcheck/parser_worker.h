// The runtime self-check's second process: it converts the seven fixture documents with the
// program's own document converter, admits only a Python runtime of the copy (or of the
// distribution the copy runs with), and keeps its progress in one small record so that the
// check can tell, even after a crash or a kill, which format it reached and why it stopped.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/record.h"

namespace quorvil::selfcheck {

inline constexpr std::array<std::string_view, 7> kFixtureFormats = {"txt", "md", "html", "docx", "xlsx", "pptx",
                                                                    "pdf"};
inline constexpr std::string_view kParserProgressFile = "parser-progress.json";
inline constexpr std::string_view kParserCompleteFile = "parser-complete";
inline constexpr std::string_view kParserCompleteContent = "7\n";

struct ParserProgress {
  std::string format;
  std::string phase;  // "started", "complete", "parse_failed" or "external_runtime"
  std::uint64_t completed = 0;

  static constexpr auto fields() {
    return core::record<ParserProgress>("ParserProgress", core::field("format", &ParserProgress::format),
                                        core::field("phase", &ParserProgress::phase),
                                        core::field("completed", &ParserProgress::completed))
        .deny_unknown_fields()
        .or_sequence();
  }
};

// Converts <root>/fixtures/owned.<format> in the order above; none when all seven gave the
// document sentinel. Codes: "executable_unavailable", the copy's codes,
// "parser_report_failed", "parser_fixture_invalid", "parser_used_external_runtime",
// "document_parse_failed".
core::Status run_parser_worker(const std::filesystem::path& root);

// Replaces the progress file's one record in place; "parser_report_failed".
core::Status write_parser_progress(int fd, std::string_view format, std::string_view phase, std::uint64_t completed);

// The progress the worker left, when it is a record a worker can have written.
std::optional<ParserProgress> read_parser_progress(const std::filesystem::path& root);

// The check's code for a worker that exited with a failure, from the progress it left.
std::string_view parser_failure_code(const std::optional<ParserProgress>& progress);

}  // namespace quorvil::selfcheck
