/*
 * Reads written documents back by two routes. Part lookups work on the package bytes in memory and
 * answer empty text on failure. The python and LibreOffice readers run as child processes through
 * one runner, which turns a failed start or a bad exit status into an error.
 */
#include "support/docx_probe.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/process.h"
#include "core/zip_archive.h"
#include "support/temp_dir.h"

namespace quorvil::testing {
namespace {

namespace fs = std::filesystem;

// Generous: only a reader that never ends is stopped.
constexpr std::chrono::minutes kReaderLimit{3};

const fs::path& probe_script() {
  static const fs::path script = fs::path(QUORVIL_TEST_DIR) / "tools" / "docx_probe.py";
  return script;
}

// A reader's stderr is dropped when it succeeds; when it fails, both streams together become the
// error text, so a Python traceback reaches the test's message.
core::Result<std::string> run_reader(std::vector<std::string> argv) {
  core::SpawnOptions options;
  options.argv = std::move(argv);
  options.pipe_stdout = true;
  options.pipe_stderr = true;
  auto output = core::run_process(std::move(options), kReaderLimit);
  if (!output) return std::unexpected(output.error());
  if (!output->status.success()) return core::fail(output->out + output->err);
  return output->out;
}

}  // namespace

// An unreadable package, a missing part and a part that cannot be extracted all give the same
// empty text. Of entries with equal names the first counts.
std::string docx_part(std::string_view package, std::string_view name) {
  auto entries = core::read_zip_entries(package);
  if (!entries) return {};
  for (const auto& entry : *entries) {
    if (entry.name == name) {
      auto content = core::read_zip_entry(package, entry);
      return content ? *content : std::string();
    }
  }
  return {};
}

std::string docx_body(std::string_view package) {
  const std::string document = docx_part(package, "word/document.xml");
  constexpr std::string_view kOpen = "<w:body>\n    ";
  constexpr std::string_view kClose = "\n    <w:sectPr/>";
  const auto begin = document.find(kOpen);
  const auto end = document.rfind(kClose);
  // The two markers can share their line break: in "<w:body>\n    <w:sectPr/>" the closing one
  // starts at 8, before the opening one's end at 13. Without the last check the unsigned length
  // would wrap and substr would return the rest of the document.
  if (begin == std::string::npos || end == std::string::npos || end < begin + kOpen.size()) return {};
  return document.substr(begin + kOpen.size(), end - begin - kOpen.size());
}

core::Result<core::Json> read_docx_with_python(const fs::path& file) {
  auto out = run_reader({"/usr/bin/python3", probe_script().string(), "read", file.string()});
  if (!out) return std::unexpected(out.error());
  return core::parse_json(*out);
}

core::Result<std::string> check_docx_folder(const fs::path& folder, int every) {
  return run_reader({"/usr/bin/python3", probe_script().string(), "check", folder.string(), std::to_string(every)});
}

core::Result<std::string> libreoffice_text(const fs::path& file, const fs::path& work_folder) {
  return libreoffice_export(file, work_folder, "txt:Text", "txt");
}

core::Result<std::string> libreoffice_export(const fs::path& file, const fs::path& work_folder, const std::string& format,
                                             const std::string& extension) {
  // A profile of its own keeps this run apart from any other LibreOffice instance of the user.
  const fs::path profile = work_folder / "office-profile";
  const fs::path out = work_folder / "office-text";
  fs::create_directories(out);
  auto converted = run_reader({"soffice", "-env:UserInstallation=file://" + profile.string(), "--headless",
                               "--convert-to", format, "--outdir", out.string(), file.string()});
  if (!converted) return std::unexpected(converted.error());
  std::string text = read_file(out / (file.stem().string() + "." + extension));
  // A leading UTF-8 byte order mark is dropped, so callers compare the text alone.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

// With -c, the script finds `args` from sys.argv[1] on.
core::Result<std::string> python_output(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_reader(std::move(argv));
}

}  // namespace quorvil::testing
