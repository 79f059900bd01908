/*
 * Runs the runtime check's steps one after another on a runtime of its own and stops at the first
 * failure. The resources resolved at the start supply the Python, ffmpeg, agent and guard used by
 * later steps, and the resolved paths are held to the application copy before they are used. Steps
 * share results through files under the root and through the report, whose fields are filled in as
 * steps succeed, so after a failure it still shows how far the run came.
 */
#include "selfcheck/runtime_check_body.h"

#include <sys/stat.h>

#include <array>
#include <memory>

#include "core/json.h"
#include "selfcheck/agent_listener.h"
#include "selfcheck/check_code.h"
#include "selfcheck/contained_paths.h"
#include "selfcheck/fixture_script.h"
#include "selfcheck/owned_child.h"
#include "selfcheck/parser_worker.h"
#include "selfcheck/runtime_audio.h"
#include "selfcheck/runtime_resources.h"
#include "sessions/session_creation.h"
#include "speaker_evidence/speaker_state.h"
#include "templates/prompt_templates.h"
#include "todo_commands/skill_instructions.h"
#include "vocabulary/corrected_summary.h"
#include "vocabulary/document_conversion.h"

namespace quorvil::selfcheck {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::array<std::string_view, 3> kCheckedPrompts = {
    "job-analysis-agent.md", "chat-enriched-system-prompt.md", "skills-resolver-document-section.md"};
constexpr std::chrono::seconds kFixtureScriptLimit{45};
// Far beyond the sum of every step's own limit: the body ends by itself.
constexpr std::chrono::hours kBodyLimit{24};

// lstat does not follow links, so a link is refused even when it points to a regular file.
bool is_plain_file(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

core::Status render_prompts(const fs::path& copy, RuntimeReport& report) {
  for (std::string_view name : kCheckedPrompts) {
    auto path = templates::find_prompt_template_path(name);
    if (!path) return check_failure("prompt_unavailable");
    // Tested before rendering, so a template found outside the copy fails under its own code and
    // does not pass merely because it renders.
    if (!is_path_within(*path, copy) || !is_plain_file(*path)) return check_failure("resolved_prompt_outside_app");
    auto rendered = templates::render_prompt_template_vars(name, {});
    // Rendered without any variables: the test is that the template loads and gives some text, not
    // what the text says.
    if (!rendered || rendered->empty()) return check_failure("prompt_render_failed");
  }
  report.prompts_rendered = true;
  return core::ok();
}

core::Status render_skills(const fs::path& root, const fs::path& copy, RuntimeReport& report) {
  std::vector<std::string> files;
  for (std::string_view format : {"docx", "xlsx", "pptx", "pdf"}) {
    // The paths are only put together here. The body calls this step before write_fixtures, so
    // nothing in it may depend on the files being there.
    files.push_back((root / "fixtures" / ("owned." + std::string(format))).native());
  }
  auto skills = todo_commands::render_skill_resolver_documents(files);
  if (!skills || skills->text.empty() || !is_path_within(skills->scripts_path, copy)) {
    return check_failure("skills_render_failed");
  }
  report.skills_rendered = true;
  return core::ok();
}

core::Task<core::Status> write_fixtures(const fs::path& root, const fs::path& copy, const std::string& python,
                                        RuntimeReport& report) {
  auto converter = vocabulary::resources_module_dir();
  // The folder goes to the script as a place to load from, so one outside the copy must be turned
  // away before Python starts.
  if (!converter || !is_path_within(*converter, copy)) co_return check_failure("resolved_resource_outside_app");
  auto command = owned_command(python, root);
  // -I isolates Python from its environment variables and the user's site folder, and -B keeps it
  // from writing bytecode files. After -c, the script sees the root as its first argument and the
  // converter folder as its second.
  add_five_args(command, "-I", "-B", "-c", std::string(fixture_script_text()), root.native());
  command.spawn.argv.push_back(converter->native());
  auto failed = co_await run_owned_child(std::move(command), kFixtureScriptLimit);
  if (failed) co_return check_failure(*failed);
  auto summary = core::read_text_file(root / kFixtureSummaryFile);
  // A summary that is missing or unreadable counts as not contained, so a script that ends well
  // without leaving one still fails.
  report.python_modules_contained = summary && is_contained_fixture_summary(*summary);
  if (!report.python_modules_contained) co_return check_failure("python_modules_outside_app");
  co_return core::ok();
}

// A meeting created in <root>/sessions, its summary published as the sentinel under the
// speaker-state lock, its id left in the checkpoint, then read back.
core::Status save_meeting(const fs::path& root, RuntimeReport& report) {
  // Every step up to the checkpoint shares this code; only the readback returns a code of its own.
  const auto save_failed = [] { return check_failure("session_save_failed"); };
  std::error_code ec;
  // A folder that already exists is no error here.
  fs::create_directories(root / "sessions", ec);
  if (ec) return save_failed();
  const auto sessions = storage::StorageRoot::fixed(root / "sessions");
  auto meeting = sessions::create_session_storage(sessions, kRuntimeMeetingTitle, false);
  if (!meeting) return save_failed();
  // The summary is written through the pinned root handed to the callback, not through the outer
  // one, so that it goes to the storage the lock was taken for.
  auto published = speaker_evidence::with_consistent_speaker_state(
      sessions, meeting->id, [&](const speaker_evidence::SpeakerState&, const storage::StorageRoot& pinned) {
        return vocabulary::write_corrected_summary(pinned, meeting->id, kDocumentSentinel);
      });
  if (!published) return save_failed();
  // Must come before the readback, which receives only the root and has no other way to be told
  // the meeting's id.
  if (!write_session_checkpoint(root, meeting->id)) return save_failed();
  if (auto read = verify_runtime_readback(root); !read) return read;
  report.session_saved_and_reloaded = true;
  return core::ok();
}

}  // namespace

// Starts the given executable again as a parser worker and judges it by its exit and by the files
// it leaves in the root. Parsing in a separate process means that a crash or a hang there ends as
// a failure code here.
core::Task<core::Status> run_parser_worker_child(const fs::path& root, const fs::path& executable, RuntimeReport& report,
                                                 std::chrono::nanoseconds limit) {
  auto command = owned_command(executable.native(), root);
  command.spawn.argv.insert(command.spawn.argv.end(), {"--standalone-runtime-check", root.native(), "parser-worker"});
  auto failed = co_await run_owned_child(std::move(command), limit);
  // Read before the exit is judged, so that a failed worker still leaves its count of finished
  // formats in the report.
  const auto progress = read_parser_progress(root);
  report.parser_formats = progress ? progress->completed : 0;
  // The general child failure says little, so it is replaced by a code drawn from the progress.
  // Other codes, which already name their cause, pass through unchanged.
  if (failed) co_return check_failure(*failed == kOwnedChildFailed ? parser_failure_code(progress) : *failed);
  auto complete = core::read_text_file(root / kParserCompleteFile);
  // A good exit is not enough: the last phase, the full count and the exact content of the
  // completion file must all agree, so a worker that stops early without an error is still caught.
  if (!progress || progress->phase != "complete" || progress->completed != kFixtureFormats.size() || !complete ||
      *complete != kParserCompleteContent) {
    co_return check_failure("parser_report_failed");
  }
  report.parser_formats = kFixtureFormats.size();
  co_return core::ok();
}

// The order matters: the containment test comes before any resource is used, and the fixtures are
// written before the parser worker starts. The arguments are references held across suspensions,
// so they must outlive the whole run.
core::Task<core::Status> run_runtime_check_body(const fs::path& root, const fs::path& copy, const fs::path& executable,
                                                RuntimeReport& report, core::Runtime& runtime) {
  auto resources = resolve_runtime_resources();
  if (!resources) co_return std::unexpected(resources.error());
  if (auto contained = check_resources_contained(*resources, copy); !contained) co_return contained;
  report.resources_contained = true;
  if (auto prompts = render_prompts(copy, report); !prompts) co_return prompts;
  if (auto skills = render_skills(root, copy, report); !skills) co_return skills;
  auto fixtures = co_await write_fixtures(root, copy, resources->document_python, report);
  if (!fixtures) co_return fixtures;
  auto parsed = co_await run_parser_worker_child(root, executable, report, kParserWorkerLimit);
  if (!parsed) co_return parsed;
  auto audio = co_await check_ffmpeg_roundtrip(root, resources->ffmpeg, report);
  if (!audio) co_return audio;
  auto agent = co_await check_agent_listener(root, resources->agent, resources->guard, report, runtime);
  if (!agent) co_return agent;
  co_return save_meeting(root, report);
}

core::Status run_runtime_check(const fs::path& root, const fs::path& copy, const fs::path& executable,
                               RuntimeReport& report) {
  // Declared outside the try block because the body holds a reference to the runtime until
  // block_on returns.
  std::unique_ptr<core::Runtime> runtime;
  try {
    runtime = std::make_unique<core::Runtime>(2, 2);
  } catch (const std::exception&) {
    return check_failure("runtime_failed");
  }
  auto ended = runtime->block_on(run_runtime_check_body(root, copy, executable, report, *runtime), kBodyLimit);
  // Two results are nested here: the outer one tells whether the body came to its end, the inner
  // one is the body's own status, returned as it is.
  if (!ended) return check_failure("runtime_failed");
  return *ended;
}

}  // namespace quorvil::selfcheck
