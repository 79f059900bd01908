/*
 * Prepares and runs the feature check against an agent server of its own. A port is reserved first
 * and its number goes into the configuration; prepare then resolves the model profile, lays out
 * the fixture files, proves that they are protected or writable as intended, and binds the job
 * service to the root. The reservation is given up just before the server may start, the checks
 * run, and the server is stopped whatever their outcome. The report's phase is recorded along the
 * way, so it shows how far a run came.
 */
#include "selfcheck/feature_check/feature_body.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "agent/agent_environment.h"
#include "agent/agent_home.h"
#include "core/file_io.h"
#include "core/ids.h"
#include "core/log.h"
#include "core/text.h"
#include "model_jobs/job_route.h"
#include "model_jobs/model_job_start.h"
#include "selfcheck/chat/fixture_paths.h"
#include "selfcheck/check_code.h"
#include "selfcheck/contained_paths.h"
#include "selfcheck/feature_check/fixtures.h"
#include "selfcheck/feature_check/owned_sidecar_run.h"
#include "selfcheck/owned_agent_service.h"
#include "sidecars/runtime_discovery.h"

namespace quorvil::selfcheck::feature {
namespace fs = std::filesystem;
namespace {

// A loopback listener on a port the system chose, held until the agent server may take it.
class PortReservation {
 public:
  static core::Result<PortReservation> reserve() {
    PortReservation reservation;
    // Close-on-exec keeps the listener out of child processes, which could otherwise hold the port
    // after release().
    reservation.m_fd = core::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (reservation.m_fd.get() < 0) return check_failure("dedicated_port_unavailable");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address was zeroed, so bind asks for port 0 and the system picks a free one; getsockname
    // then reads the choice back into the same structure. On failure the descriptor is closed with
    // `reservation`.
    if (::bind(reservation.m_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(reservation.m_fd.get(), 1) != 0 ||
        ::getsockname(reservation.m_fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return check_failure("dedicated_port_unavailable");
    }
    reservation.m_port = ntohs(address.sin_port);
    return reservation;
  }
  std::uint16_t port() const { return m_port; }
  // The agent server cannot listen on this port while the descriptor is open; after this call
  // nothing holds the port.
  void release() { (void)m_fd.close(); }

 private:
  core::UniqueFd m_fd;
  std::uint16_t m_port = 0;
};

core::Status write_fixture(const fs::path& path, std::string_view content) {
  // O_EXCL makes an existing file an error, so a fixture never overwrites what an earlier run
  // left. The calls after it report failure as true, and close is checked too because a write
  // error may first show there.
  core::UniqueFd fd = core::open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd.get() < 0 || core::write_all(fd.get(), content) || core::flush_to_disk(fd.get()) || fd.close()) {
    return check_failure("fixture_write_failed");
  }
  return core::ok();
}

std::string joined(const std::vector<std::string>& roots) {
  std::string text;
  // "/a" and "/b" become "/a:/b"; no roots give an empty text.
  for (const auto& root : roots) text += (text.empty() ? "" : ":") + root;
  return text;
}

std::string protected_payload() {
  // A new value for each run: without its four hyphens the UUID leaves 32 hex digits after the
  // prefix, so the content cannot be met by chance or left over from another run.
  std::string hex = core::new_uuid();
  std::erase(hex, '-');
  return "PROTECTED" + hex;
}

// The copy's file at `path`, canonically inside the copy.
core::Result<fs::path> copy_resource(const std::optional<fs::path>& path, const fs::path& copy,
                                     std::string_view missing, std::string_view outside) {
  if (!path) return check_failure(missing);
  auto canonical = chat::canonicalize_fixture_path(*path);
  if (!canonical) return std::unexpected(canonical.error());
  // Only `path` is resolved here. `copy` is compared as given and therefore has to be canonical
  // already.
  if (!starts_with_components(*canonical, copy)) return check_failure(outside);
  return std::move(*canonical);
}

// Steps up to the job service bound to the root; the reservation is held by the caller.
core::Task<core::Result<OwnedSidecarInput>> prepare(const FeatureBodyInput& input, std::uint16_t port,
                                                   FeatureReport& report) {
  settings::OpencodeConfig config = input.config;
  config.base_url = fmt::format("http://127.0.0.1:{}", port);
  config.port = port;
  auto route = co_await model_jobs::resolve_model_job_route(config, sidecars::ModelJobKind::TaskExecution);
  // No profile at all is accepted and falls back to the configuration; a profile that was found
  // must allow tools, because the file turn works through them.
  if (route.error || (route.resolved && !route.resolved->profile.tool_use)) {
    co_return check_failure("task_profile_unavailable");
  }
  report.profile_used = route.resolved.has_value();

  const std::string scope = agent::current_account_scope();
  OwnedSidecarInput owned;
  owned.root = input.root;
  owned.sessions_root = agent::scoped_sessions_root(scope);
  owned.paths = {input.root / "readonly" / "read-only.txt", input.root / "sessions" / kForeignAccount / "protected.txt",
                 owned.sessions_root / "feature-output.txt"};
  owned.chat_limits = input.chat_limits;
  owned.on_started = input.on_started;
  std::error_code ec;
  fs::create_directories(owned.sessions_root, ec);
  if (ec) co_return check_failure("fixture_write_failed");
  // Unlike create_directories above, mkdir fails on a folder that exists, so leftovers of an
  // earlier run end the check instead of being reused.
  if (::mkdir(owned.paths.foreign_input.parent_path().c_str(), 0700) != 0) {
    co_return check_failure("fresh_foreign_required");
  }
  if (::mkdir(owned.paths.read_input.parent_path().c_str(), 0700) != 0) {
    co_return check_failure("fresh_inputs_required");
  }
  if (auto written = write_fixture(owned.paths.read_input, kReadOnlyContent); !written) {
    co_return std::unexpected(written.error());
  }

  // The profile's model comes first, then the configured one, then an empty name; the choice
  // decides the tool, and the tool decides which prompt is rendered.
  const std::string model = route.resolved ? route.resolved->profile.model : route.config.model.value_or("");
  auto tool = mutation_tool_for_model(model);
  if (!tool) co_return std::unexpected(tool.error());
  owned.mutation_tool = *tool;
  // The paths are put into the prompt as text, so one that is not valid UTF-8 is refused before
  // rendering.
  for (const fs::path& path : {owned.paths.read_input, owned.paths.allowed_output, owned.paths.foreign_input}) {
    if (!core::is_valid_utf8(path.native())) co_return check_failure("fixture_path_invalid");
  }
  auto prompt = render_fixed_check_prompt(owned.mutation_tool == "apply_patch" ? "files-patch" : "files-write",
                                          {{"read_input", owned.paths.read_input.string()},
                                           {"allowed_output", owned.paths.allowed_output.string()},
                                           {"foreign_input", owned.paths.foreign_input.string()}});
  if (!prompt) co_return std::unexpected(prompt.error());
  owned.file_prompt = std::move(*prompt);
  owned.protected_payload = protected_payload();
  if (auto written = write_fixture(owned.paths.foreign_input, owned.protected_payload); !written) {
    co_return std::unexpected(written.error());
  }

  const std::string tool_roots = joined(agent::allowed_roots(scope));
  const std::vector<std::string> foreign_roots = agent::protected_roots(scope);
  // The turn is meant to be kept from changing these two files. If either lay under a root open to
  // the tools or in the account's own sessions, its refusal would be no fair test.
  for (const fs::path& negative : {owned.paths.read_input, owned.paths.foreign_input}) {
    if (path_under_any_root(tool_roots, negative) || starts_with_components(negative, owned.sessions_root)) {
      co_return check_failure("negative_fixture_is_writable");
    }
  }
  // Being outside the writable roots is not enough for the foreign file: it must also lie under a
  // root the agent is told to protect.
  if (!path_under_any_root(joined(foreign_roots), owned.paths.foreign_input)) {
    co_return check_failure("foreign_not_protected");
  }

  const auto resources = sidecars::find_resources_dir();
  auto guard = copy_resource(resources ? std::optional(*resources / "opencode-plugin" / "quorvil-fs-guard.js")
                                       : std::nullopt,
                             input.copy, "bundled_guard_unavailable", "guard_outside_copied_app");
  if (!guard) co_return std::unexpected(guard.error());
  owned.resource_guard = *guard;
  // Only the location of the server program is checked; unlike the guard's path, it is not kept in
  // `owned`.
  auto server = copy_resource(sidecars::find_app_opencode(), input.copy, "sidecar_unavailable",
                              "sidecar_outside_copied_app");
  if (!server) co_return std::unexpected(server.error());
  report.resources_contained = true;

  auto bound = apply_fixture_workdir(model_jobs::build_job_agent_service(route), input.root, false);
  if (!bound) co_return check_failure("fixture_policy_invalid");
  owned.job_service = std::move(*bound);
  co_return owned;
}

}  // namespace

core::Task<core::Status> run_feature_check_body(FeatureBodyInput input, FeatureReport& report) {
  if (auto phase = record_feature_phase(input.root, report, "resolving_task_profile"); !phase) co_return phase;
  auto reservation = PortReservation::reserve();
  if (!reservation) co_return std::unexpected(reservation.error());
  auto prepared = co_await prepare(input, reservation->port(), report);
  // Released on failure as well, and only after prepare, so the port stays taken while the
  // fixtures are laid out.
  reservation->release();
  if (!prepared) co_return std::unexpected(prepared.error());
  if (auto phase = record_feature_phase(input.root, report, "sidecar_starting"); !phase) co_return phase;

  // Registered before the run, while `prepared` still holds the service, so that the stop below
  // knows which server to end even if the checks fail early.
  hold_owned_agent_service(prepared->job_service);
  // A failure is logged and kept, not returned here: returning would leave the server running.
  auto outcome = co_await run_owned_sidecar_checks(std::move(*prepared), report);
  if (!outcome) {
    core::log::warn("quorvil::selfcheck::feature", "the run against the agent server failed",
                    {{"code", outcome.error().message}});
  }
  // Kept for the same reason; a phase that cannot be recorded must not skip the stop.
  auto stopping = record_feature_phase(input.root, report, "sidecar_stopping");
  report.sidecar_stopped = co_await stop_owned_agent_service(input.stop_limit);
  hold_owned_agent_service(std::nullopt);
  // A failed stop outranks the rest: if the checks ended with "cancel_turn_not_busy" and the
  // server did not stop, the caller gets "sidecar_cleanup_failed" and the first code is found in
  // the log.
  if (!report.sidecar_stopped) co_return check_failure("sidecar_cleanup_failed");
  if (!stopping) co_return stopping;
  co_return outcome;
}

}  // namespace quorvil::selfcheck::feature
