/*
 * Turns a path into a ParsedFile record. convert_document_with_markitdown checks the extension and
 * that the path exists, hands md and txt to read_text_file, and otherwise starts a Python child
 * through run_candidate for one candidate after another. The first run that exits with success has
 * its output cut into pages and ends the search; the failure texts gathered until then are joined
 * into one error if no run succeeds. Problems leave through failed(), which puts the record into
 * one uniform error state. Nothing is kept between calls.
 */
#include "vocabulary/document_conversion.h"

#include <fmt/format.h>

#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/code_points.h"
#include <cstdlib>
#include "core/environment.h"
#include "core/process.h"
#include "core/text.h"
#include "core/unicode_case.h"
#include "sidecars/runtime_discovery.h"
#include "vocabulary/markdown_pages.h"

namespace quorvil::vocabulary {
namespace fs = std::filesystem;
namespace {

constexpr std::array<std::string_view, 12> kSupportedExtensions = {"md",  "txt",  "pdf", "doc",  "docx", "ppt",
                                                                   "pptx", "xls", "xlsx", "xlsm", "htm", "html"};
constexpr std::size_t kStderrExcerptChars = 500;
constexpr std::string_view kSystemPython = "/usr/bin/python3";

// A path ending in a slash has an empty last component and becomes "unknown", which has no dot and
// so counts as unsupported later on.
std::string last_component(std::string_view path) {
  fs::path name = fs::path(std::string(path)).filename();
  std::string text = name.native();
  if (text.empty() || text == "." || text == ".." || !core::is_valid_utf8(text)) return "unknown";
  return text;
}

// "Report.final.PDF" gives "pdf". A name whose only dot comes first, such as ".md", has no
// extension, and "notes." gives an empty one; neither matches a supported kind.
std::string extension_of(std::string_view file_name) {
  auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || file_name == "..") return "";
  return core::to_lower_unicode(file_name.substr(dot + 1));
}

// The error_code overload does not throw: a path that cannot be examined counts as not being a
// file.
bool is_plain_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Clears what an earlier step may have filled in, but keeps the path, name and extension so that
// the record can still be shown by name.
ParsedFile failed(ParsedFile file, std::string error) {
  file.pages.clear();
  file.quality = ParseQuality::FilenameOnly;
  file.raw_markdown.reset();
  file.error = std::move(error);
  return file;
}

ParsedFile read_text_file(ParsedFile file, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return failed(std::move(file),
                  std::string(kReadFailedPrefix) + std::error_code(errno, std::system_category()).message());
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return failed(std::move(file), std::string(kReadFailedPrefix) + "the file could not be read");
  if (!core::is_valid_utf8(text)) {
    return failed(std::move(file), std::string(kReadFailedPrefix) + "stream did not contain valid UTF-8");
  }
  // A file of nothing but white space is no error: it gets no page and keeps the default quality,
  // while its text is still stored below.
  if (auto content = core::trim_unicode_whitespace(text); !content.empty()) {
    file.pages.push_back(ParsedPage{1, std::nullopt, std::move(content)});
    file.quality = ParseQuality::FlatText;
  }
  // The raw text is kept untrimmed, unlike the page content, and is moved last because the
  // trimming above still reads it.
  file.raw_markdown = std::move(text);
  return file;
}

// 120000 ms reads "120 s", while 1500 ms stays "1500 ms" because whole seconds would lose the
// half.
std::string time_limit_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("{} s", limit.count() / 1000);
  return fmt::format("{} ms", limit.count());
}

// One run of the converter: its Markdown, or the failure text for the message.
core::Result<std::string> run_candidate(const PythonRuntimeCandidate& candidate, const fs::path& document,
                                        const fs::path& module_dir, std::chrono::milliseconds limit) {
  core::SpawnOptions spawn;
  std::string program = candidate.program;
  // The child starts in the module's folder: a relative program path keeps meaning ours.
  if (program.find('/') != std::string::npos) {
    std::error_code ec;
    // A bare name such as "python3" has no slash and is left alone for the search path. If the
    // absolute form cannot be found, the given path is used.
    if (auto absolute = fs::absolute(program, ec); !ec) program = absolute.native();
  }
  spawn.argv.push_back(program);
  spawn.argv.insert(spawn.argv.end(), candidate.arguments.begin(), candidate.arguments.end());
  // With -m Python looks for the package in its working directory first, which is why cwd is set
  // to the module's folder below. -B keeps Python from writing bytecode files into that folder.
  for (const char* argument : {"-B", "-m", "markitdown"}) spawn.argv.emplace_back(argument);
  spawn.argv.push_back(document.native());
  spawn.cwd = module_dir;
  // Python's UTF-8 mode makes the child's output UTF-8 whatever the locale says.
  spawn.env.emplace_back("PYTHONUTF8", "1");
  spawn.new_process_group = true;
  auto output = core::run_process(std::move(spawn), limit);
  if (!output) {
    // A timeout is told apart from a failed launch so that the message can name the limit that was
    // exceeded.
    if (output.error().code == core::kProcessTimedOut) {
      return core::fail(fmt::format("{} -> timed out after {}", candidate.label, time_limit_text(limit)));
    }
    return core::fail(fmt::format("{} -> launch failed: {}", candidate.label, output.error().message));
  }
  if (!output->status.success()) {
    return core::fail(fmt::format("{} -> {}", candidate.label, summarize_converter_stderr(output->err)));
  }
  // Invalid bytes in the output are repaired and do not fail the run, since the page splitter
  // works on code points.
  return core::sanitize_utf8(output->out);
}

}  // namespace

bool is_supported_context_file(std::string_view path) {
  auto extension = extension_of(last_component(path));
  for (auto supported : kSupportedExtensions) {
    if (extension == supported) return true;
  }
  return false;
}

std::vector<PythonRuntimeCandidate> python_runtime_candidates() {
  std::vector<PythonRuntimeCandidate> candidates;
  // The first label given to a program wins: with QUORVIL_PYTHON_BIN set to "python3", the later
  // "path:python3" entry is dropped. The comparison is textual, so "python3" and
  // "/usr/bin/python3" both stay.
  auto add = [&](std::string program, std::string label) {
    for (const auto& known : candidates) {
      if (known.program == program) return;
    }
    candidates.push_back({std::move(program), {}, std::move(label)});
  };
  if (const auto value = core::environment_variable("QUORVIL_PYTHON_BIN")) {
    std::string program(core::trim(*value));
    // The value is not checked against the disk; if it cannot be launched, the conversion records
    // that failure and goes on to the next candidate.
    if (!program.empty()) add(program, "env:QUORVIL_PYTHON_BIN");
  }
  for (const fs::path& folder : sidecars::resource_dir_candidates(sidecars::executable_folder())) {
    for (const char* name : {"python3", "python"}) {
      fs::path program = folder / "python-bundle" / "bin" / name;
      if (is_plain_file(program)) add(program.native(), "bundled:" + program.native());
    }
  }
  if (is_plain_file(fs::path(kSystemPython))) add(std::string(kSystemPython), "system:" + std::string(kSystemPython));
  add("python", "path:python");
  add("python3", "path:python3");
  return candidates;
}

std::string summarize_converter_stderr(std::string_view bytes) {
  auto points = core::utf8_to_code_points(bytes);
  // Trimming comes before the cut so that leading blank lines do not use up the excerpt, and the
  // cut counts code points so that it cannot split a character.
  auto text = core::trim_unicode_whitespace(std::u32string_view(points));
  return core::code_points_to_utf8(text.substr(0, kStderrExcerptChars));
}

std::optional<fs::path> resources_module_dir() {
  for (const fs::path& folder : sidecars::resource_dir_candidates(sidecars::executable_folder())) {
    fs::path dir = folder / "markitdown";
    // The folder returned is the outer "markitdown", the parent of the package, because that is
    // where the child has to start for the import to work.
    if (is_plain_file(dir / "markitdown" / "__main__.py")) return dir;
  }
  return std::nullopt;
}

ParsedFile convert_document_with_markitdown(const std::string& path, const ConversionOptions& options) {
  ParsedFile file;
  file.source_path = core::sanitize_utf8(path);
  file.file_name = last_component(path);
  file.extension = extension_of(file.file_name);
  // The extension is judged before the disk is touched, so a missing file of an unknown kind is
  // reported as unsupported, not as not found.
  if (!is_supported_context_file(path)) return failed(std::move(file), std::string(kUnsupportedFormat));
  std::error_code ec;
  if (!fs::exists(fs::status(path, ec)) || ec) return failed(std::move(file), std::string(kFileNotFound));
  // Text files branch off before the search for a runtime, so they can be read on a machine
  // without Python or the converter module.
  if (file.extension == "md" || file.extension == "txt") return read_text_file(std::move(file), path);

  auto candidates = python_runtime_candidates();
  if (candidates.empty()) return failed(std::move(file), std::string(kNoPythonRuntime));
  auto module_dir = options.module_dir ? options.module_dir : resources_module_dir();
  if (!module_dir) return failed(std::move(file), "the document converter is missing from the program's resources");
  // The child runs in the module's folder, where a relative document path would point somewhere
  // else.
  fs::path document = fs::absolute(path, ec);
  if (ec) document = path;

  std::vector<std::string> failures;
  for (const auto& candidate : candidates) {
    if (options.runtime_filter && !options.runtime_filter(candidate.program)) {
      // A refusal ends the whole conversion with its own error; later candidates are not tried and
      // failures gathered so far are not reported.
      return failed(std::move(file), std::string(kRuntimeOutsideCopiedApp));
    }
    // The limit applies to one run, so with several candidates timing out the total wait is a
    // multiple of it.
    auto markdown = run_candidate(candidate, document, *module_dir, options.time_limit);
    if (!markdown) {
      failures.push_back(markdown.error().message);
      continue;
    }
    // The pages are cut before the Markdown is moved into the record. Empty output from a
    // successful run gives a record without pages and without an error.
    file.pages = split_converted_markdown(*markdown, file.extension);
    file.quality = parse_quality_of(file.pages);
    file.raw_markdown = std::move(*markdown);
    return file;
  }
  return failed(std::move(file), std::string(kConverterFailedPrefix) + fmt::format("{}", fmt::join(failures, " | ")));
}

std::vector<ParsedFile> convert_context_files(const std::vector<std::string>& paths) {
  std::vector<ParsedFile> files;
  for (const auto& path : paths) {
    // Unsupported paths are left out silently, but a supported file that fails to convert stays in
    // the list with its error.
    if (is_supported_context_file(path)) files.push_back(convert_document_with_markitdown(path));
  }
  return files;
}

}  // namespace quorvil::vocabulary
