// The client of the agent server: one value holds what every agent operation needs (the
// server's address, the provider credentials, the launch description with its private home
// and environment, the model settings and the HTTP client). Services are built freely from
// the key file's agent section; building never fails: what went wrong is kept and reported
// by the operation that needs the missing piece.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "agent/provider_credentials.h"
#include "core/net/http_client.h"
#include "core/watch.h"
#include "settings/api_keys_config.h"
#include "sidecars/job_profiles.h"
#include "sidecars/process_control.h"
#include "sidecars/sidecar_config.h"
#include "core/async_lock.h"
#include "sidecars/sidecar_manager.h"

namespace quorvil::agent {

// The agent server's word that it tries the model again: its retry count and the error of the
// model's last answer.
struct TurnRetry {
  int attempt = 0;
  std::string message;
  bool operator==(const TurnRetry&) const = default;
};

struct OpencodeAgentService {
  ProviderCredentials credentials;
  std::string base_url;  // without trailing "/"
  sidecars::SidecarConfig sidecar;
  // Why no launch description could be made (the server's executable was not found).
  std::optional<std::string> launch_error;
  std::string account_scope;
  std::optional<std::string> model;
  // The refusal text when the filesystem guard could not be installed.
  std::optional<std::string> guard_error;
  std::optional<std::string> agent;
  std::optional<std::string> tools_json;
  std::optional<std::string> variant;
  // The data root of a UI self-check running in this process (only while no self-check run
  // has been set up), and whether it checks files (the chat check from its drop stage on).
  std::optional<std::string> self_check_root;
  bool self_check_flag = false;
  std::chrono::seconds timeout{180};
  // How long each of the start's two patient health requests waits before it takes a silent
  // listener for a wedged one.
  std::chrono::milliseconds patient_probe_timeout{std::chrono::seconds(10)};
  // The pause between those two requests.
  std::chrono::milliseconds patient_probe_pause{std::chrono::seconds(1)};
  // How long a sidecar or stale opencode listener the start ends is given after SIGTERM
  // before it is killed.
  std::chrono::milliseconds kill_grace = sidecars::kTerminateGrace;
  std::shared_ptr<core::net::HttpClient> http;
  std::uint16_t port = 0;

  // Set by the model-job layer on a service built for one job: the job's profile, the demand
  // that the job's own model answers, and why the job's route cannot be used.
  std::optional<sidecars::ResolvedJobProfile> job_profile;
  bool job_model_required = false;
  std::optional<std::string> config_error;
  // The job kind name ("meeting_summary", "task_execution", ...) and the meeting whose timing
  // folder receives the job's request rows.
  std::optional<std::string> job_kind;
  std::optional<std::string> job_session_id;

  // The process-wide sidecar manager; every service of the process shares it.
  std::shared_ptr<sidecars::SidecarManager> sidecar_manager;
  // The data root of the standalone feature self-check, which never adopts or replaces a
  // sidecar it does not own; empty at creation.
  std::optional<std::filesystem::path> standalone_root;
  // Whether that self-check runs its file check (rather than its chat check).
  bool standalone_file_check = false;
  // Set by a chat run: told the id of each turn's user message as the turn is dispatched.
  std::shared_ptr<core::Watch<std::optional<std::string>>> turn_id;
  // The account-switch read side the caller holds for the whole of its work: the turn shares
  // it instead of queueing behind an account switch that waits for the caller.
  std::shared_ptr<const core::AsyncRwLock::ReadGuard> account_hold;
  // The folder the turns are sent with (the server's instance, its tools' folder and its file
  // guard's directory): a meeting's folder for the turns about that meeting.
  std::optional<std::string> directory;
  // Told each retry of the model that the agent server reports for a turn, as it comes.
  std::function<void(const TurnRetry&)> on_retry;
};

// The service's directory, else the agent's working directory.
std::string turn_directory(const OpencodeAgentService& service);

// The manager of this process, created on first use; the agent server's output lines go to
// the agent events log.
std::shared_ptr<sidecars::SidecarManager> process_sidecar_manager();

OpencodeAgentService create_opencode_agent_service(const settings::OpencodeConfig& config);

}  // namespace quorvil::agent
