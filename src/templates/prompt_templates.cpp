/*
 * Finds a prompt document on disk, cuts the template out of its first fenced block and fills in
 * the placeholders. Loading searches the candidate folders and checks the file before the text is
 * cleaned; rendering adds the filling step. Compiled-in documents take the same cleaning and
 * filling path without the search, which lets them stand in when loading fails.
 */
#include "templates/prompt_templates.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/code_points.h"
#include "core/environment.h"
#include "core/log.h"
#include "core/text.h"

namespace quorvil::templates {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> candidate_dirs() {
  std::vector<fs::path> dirs;
  // The order of this list is the order of precedence, so the environment variable overrides the
  // rest. A folder that cannot be determined is left out without an error.
  if (const auto override_dir = core::environment_variable("OPENCODE_PROMPTS_DIR")) dirs.emplace_back(*override_dir);
  std::error_code error;
  if (fs::path cwd = fs::current_path(error); !error) {
    dirs.push_back(cwd / "resources" / kPromptsDirName);
    dirs.push_back(cwd / kPromptsDirName);
  }
  // On Linux this link names the running executable. Where it cannot be read, the three folders
  // beside the executable are skipped.
  if (fs::path exe = fs::read_symlink("/proc/self/exe", error); !error) {
    const fs::path dir = exe.parent_path();
    dirs.push_back(dir / ".." / "share" / "quorvil" / kPromptsDirName);
    dirs.push_back(dir / kPromptsDirName);
    dirs.push_back(dir / "resources" / kPromptsDirName);
  }
  return dirs;
}

std::u32string_view trim_white(std::u32string_view text) { return core::trim_unicode_whitespace(text); }

// Backticks at the start of the line after leading white space.
std::size_t leading_backticks(std::u32string_view line) {
  std::size_t i = 0;
  while (i < line.size() && core::is_unicode_whitespace(line[i])) ++i;
  std::size_t count = 0;
  while (i + count < line.size() && line[i + count] == U'`') ++count;
  return count;
}

bool closes_fence(std::u32string_view line, std::size_t fence) {
  const auto trimmed = trim_white(line);
  // A closing fence needs at least as many backticks as the opening one. Inside a block opened
  // with four, a line of three is therefore body text, and a template can hold fenced blocks of
  // its own.
  if (trimmed.size() < fence) return false;
  for (char32_t c : trimmed)
    if (c != U'`') return false;
  return true;
}

}  // namespace

std::optional<fs::path> find_prompt_template_path(std::string_view name) {
  for (const fs::path& dir : candidate_dirs()) {
    fs::path candidate = dir / std::string(name);
    std::error_code error;
    if (fs::exists(candidate, error)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> clean_prompt_template_text(std::string_view document) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  // The bound includes the end of the text, so a document that ends in a newline, or is empty,
  // still yields a last empty line.
  while (at <= document.size()) {
    std::size_t end = document.find('\n', at);
    const bool last = end == std::string_view::npos;
    if (last) end = document.size();
    std::string_view line = document.substr(at, end - at);
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (last) break;
    at = end + 1;
  }
  std::size_t open = 0, fence = 0;
  for (; open < lines.size(); ++open) {
    // Only the start of the line counts, so an opening fence may carry a language name, as in
    // "```markdown".
    fence = leading_backticks(core::utf8_to_code_points(lines[open]));
    if (fence >= 3) break;
  }
  if (open >= lines.size()) return std::nullopt;
  std::string body;
  for (std::size_t i = open + 1; i < lines.size(); ++i) {
    if (closes_fence(core::utf8_to_code_points(lines[i]), fence)) return body;
    // The newline goes between lines, so the body does not end in the one before the closing
    // fence. The test uses the index rather than an empty body to keep a blank first line: "" and
    // "a" give "\na".
    if (i > open + 1) body.push_back('\n');
    body += lines[i];
  }
  // The first opening fence was never closed. Later fences are not tried as openings.
  return std::nullopt;
}

std::string fill_template_placeholders(std::string_view body, const PromptVars& vars) {
  std::string out;
  std::size_t at = 0;
  while (at < body.size()) {
    const std::size_t open = body.find("{{", at);
    if (open == std::string_view::npos) break;
    out.append(body.substr(at, open - at));
    const std::size_t close = body.find("}}", open + 2);
    if (close == std::string_view::npos) {
      // No closing braces follow, so the opening ones are copied as plain text and the scan moves
      // on past them.
      out.append("{{");
      at = open + 2;
      continue;
    }
    // The name is compared exactly, spaces included: "{{ message }}" does not match `message` and
    // stays as written. It reaches to the first closing braces, so in "{{x{{message}}" the name is
    // "x{{message".
    const std::string_view name = body.substr(open + 2, close - open - 2);
    const std::pair<std::string, std::string>* found = nullptr;
    for (const auto& pair : vars)
      if (pair.first == name) {
        found = &pair;
        break;
      }
    if (found) out.append(found->second);
    else out.append(body.substr(open, close + 2 - open));
    at = close + 2;
  }
  if (at < body.size()) out.append(body.substr(at));
  return out;
}

std::optional<std::string> load_prompt_template(std::string_view name) {
  auto path = find_prompt_template_path(name);
  if (!path) return std::nullopt;
  std::error_code error;
  // The search also accepts a folder, so one is turned away here. It still hides a file of the
  // same name in a later candidate folder.
  if (fs::is_directory(*path, error)) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !core::is_valid_utf8(text)) return std::nullopt;
  return clean_prompt_template_text(text);
}

std::optional<std::string> render_prompt_template_vars(std::string_view name, const PromptVars& vars) {
  auto body = load_prompt_template(name);
  if (!body) return std::nullopt;
  return fill_template_placeholders(*body, vars);
}

std::string render_prompt_template_or_embedded(std::string_view name, std::string_view document, const PromptVars& vars) {
  // The fallback covers every way the load can fail, such as invalid UTF-8 or an unclosed fence,
  // not just an absent file.
  if (auto rendered = render_prompt_template_vars(name, vars)) return *rendered;
  core::log::warn("prompt_templates", "Chat template missing; using embedded template", {{"filename", std::string(name)}});
  return render_prompt_template(document, vars).value_or(std::string());
}

std::optional<std::string> render_prompt_template(std::string_view document, const PromptVars& vars) {
  auto body = clean_prompt_template_text(document);
  if (!body) return std::nullopt;
  return fill_template_placeholders(*body, vars);
}

std::string strip_html_comments(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find("<!--", at);
    if (open == std::string_view::npos) break;
    out.append(text.substr(at, open - at));
    // Starts behind the opening's four characters so that its dashes cannot also close it: "<!-->"
    // stays open. "a<!-- b -->c" becomes "ac".
    const std::size_t close = text.find("-->", open + 4);
    if (close == std::string_view::npos) return out;
    at = close + 3;
  }
  if (at < text.size()) out.append(text.substr(at));
  return out;
}

}  // namespace quorvil::templates
