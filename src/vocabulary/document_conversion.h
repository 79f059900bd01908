// Attached documents as Markdown pages. Markdown and text files are read directly; the other
// supported kinds go through the program's own converter module "markitdown" (in the
// resources), run by one candidate Python runtime after the other until one succeeds.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vocabulary/parsed_file.h"

namespace quorvil::vocabulary {

inline constexpr std::string_view kUnsupportedFormat = "unsupported format";
inline constexpr std::string_view kFileNotFound = "file not found";
inline constexpr std::string_view kReadFailedPrefix = "read failed: ";
inline constexpr std::string_view kNoPythonRuntime = "no python runtime found (bundle + PATH)";
inline constexpr std::string_view kRuntimeOutsideCopiedApp = "runtime outside copied app";
inline constexpr std::string_view kConverterFailedPrefix = "markitdown failed across runtimes: ";
inline constexpr std::chrono::seconds kConverterTimeLimit{120};

// The lower-cased extension is md, txt, pdf, doc, docx, ppt, pptx, xls, xlsx, xlsm, htm or html.
bool is_supported_context_file(std::string_view path);

struct PythonRuntimeCandidate {
  std::string program;
  std::vector<std::string> arguments;
  std::string label;

  friend bool operator==(const PythonRuntimeCandidate&, const PythonRuntimeCandidate&) = default;
};

// QUORVIL_PYTHON_BIN ("env:QUORVIL_PYTHON_BIN"), the resources' python-bundle ("bundled:"), the distribution's
// /usr/bin/python3 ("system:", where Debian's document readers live), then "python" and
// "python3" on the search path; no program twice.
std::vector<PythonRuntimeCandidate> python_runtime_candidates();

// A converter's error output as UTF-8 (invalid bytes replaced), trimmed, its first 500 characters.
std::string summarize_converter_stderr(std::string_view bytes);

struct ConversionOptions {
  // Refuses a runtime's program (the self-checks keep to the copy of the program under test).
  std::function<bool(std::string_view program)> runtime_filter;
  std::chrono::milliseconds time_limit = kConverterTimeLimit;
  // The folder that holds the "markitdown" package; the resources' one when not given.
  std::optional<std::filesystem::path> module_dir;
};

// The resources' folder that holds the "markitdown" package.
std::optional<std::filesystem::path> resources_module_dir();

// Never fails: every problem is the record's error (no pages, FilenameOnly, no raw Markdown).
ParsedFile convert_document_with_markitdown(const std::string& path, const ConversionOptions& options = {});

// The converted record of every supported path, in order.
std::vector<ParsedFile> convert_context_files(const std::vector<std::string>& paths);

}  // namespace quorvil::vocabulary
