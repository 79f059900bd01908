/*
 * Takes a self-check launch from its words to an installed check state. prepare_ui_check first
 * runs the steps that can refuse a launch while the root is untouched: words, place, keys,
 * checkpoint, secret service. It then isolates the environment, reserves a port and fills one
 * UiCheckState, with a branch for each kind of check. The first report and the chat turns are
 * taken from that state before it is moved into its installed place, so the install comes last. A
 * capture case installs its own record and hand-over earlier, because the report write consults
 * them.
 */
#include "selfcheck/ui_check_launch.h"

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/file_io.h"
#include "core/paths.h"
#include "agent/mounted_ui_step.h"
#include "sealed_case/ui_check_case.h"
#include "sealed_case/ui_check_chat_turn.h"
#include "platform/secrets/linux/secret_service_store.h"
#include "selfcheck/capture/capture_finish.h"
#include "selfcheck/capture/capture_report.h"
#include "selfcheck/capture_hand_over.h"
#include "selfcheck/chat/fixture_transport.h"
#include "selfcheck/check_code.h"
#include "selfcheck/fixed_prompts.h"
#include "selfcheck/native_import/chat_turn_proof.h"
#include "selfcheck/native_import/import_steps.h"
#include "selfcheck/owned_agent_service.h"
#include "selfcheck/production_key_file.h"
#include "selfcheck/runtime_isolation.h"
#include "selfcheck/ui_check_records.h"
#include "selfcheck/ui_check_report_file.h"
#include "selfcheck/ui_check_root.h"
#include "selfcheck/ui_check_words.h"
#include "selfcheck/whole_monitor/fixture_capture_attempt.h"
#include "settings/api_keys_config.h"

namespace quorvil::selfcheck {
namespace fs = std::filesystem;
namespace {

// The two flags combine freely. scenario is set only for a named capture case, and native_import
// is then false.
struct LaunchWord {
  bool readback = false;
  bool native_import = false;
  std::optional<UiCheckCase> scenario;
};

// args[0] is the root, so a single argument means the first process of the chat check. A root
// followed by "native-import-readback" gives {true, true, nullopt}; no arguments, three arguments
// or an unknown word give nullopt. A caller holding a result may therefore read args[0], and
// args[1] whenever scenario is set.
std::optional<LaunchWord> launch_word(std::span<const std::string> args) {
  if (args.size() == 1) return LaunchWord{};
  if (args.size() != 2) return std::nullopt;
  const std::string& word = args[1];
  if (word == "readback") return LaunchWord{true, false, std::nullopt};
  if (word == "native-import") return LaunchWord{false, true, std::nullopt};
  if (word == "native-import-readback") return LaunchWord{true, true, std::nullopt};
  if (auto named = parse_ui_check_case(word)) return LaunchWord{named->first, false, named->second};
  return std::nullopt;
}

core::Status write_ui_attachment_fixture(const fs::path& root) {
  const fs::path inputs = root / "inputs";
  std::error_code ec;
  // create_directory returns false without an error for a folder that is already there, so an
  // existing "inputs" fails here instead of being reused.
  if (!fs::create_directory(inputs, ec) || ec) return check_failure("fixture_write_failed");
  core::UniqueFd fd = core::open_retrying(inputs / std::string(kUiAttachmentName),
                                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  // A step that reports an error ends the chain. The close counts as well, since a delayed write
  // error can surface only there.
  if (fd.get() < 0 || core::write_all(fd.get(), kUiOriginalContent) || core::flush_to_disk(fd.get()) || fd.close()) {
    return check_failure("fixture_write_failed");
  }
  return core::ok();
}

// port is in host byte order. The struct closes nothing itself; the descriptor is handed on as a
// plain number and ends up in the check state.
struct ReservedPort {
  std::uint16_t port = 0;
  int descriptor = -1;
};

// A loopback listener on a port of the system's choice, kept open until the check's agent server
// starts on it (sealed_case::release_ui_check_descriptor) so that nothing else takes the port.
core::Result<ReservedPort> reserve_dedicated_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return check_failure("dedicated_port_unavailable");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The zero left in sin_port asks the system to pick a free port. Only getsockname tells which
  // one, so it must follow the bind and overwrite address.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return check_failure("dedicated_port_unavailable");
  }
  // The port comes back in network byte order: 40000 is the bytes 9C 40, which a little-endian
  // machine would read unconverted as 16540.
  return ReservedPort{ntohs(address.sin_port), fd};
}

// Fills what the kinds of check have in common; prepare_ui_check then adds the scenario, the
// import record or the prompts.
sealed_case::UiCheckState startup_state(const UiCheckPlace& place, const LaunchWord& word, const ReservedPort& port) {
  sealed_case::UiCheckState state;
  state.sidecar_port = port.port;
  state.port_descriptor = port.descriptor;
  state.data_root = place.root;
  state.app_copy = place.copy;
  state.fresh_readback = word.readback;
  if (!word.native_import && !word.scenario) state.mode = sealed_case::kChatCheckMode;
  // Depends on readback alone, so a native import readback starts at 9 too, while its own position
  // is kept in its record's step.
  state.stage = word.readback ? 9 : 0;
  state.report.phase = "startup";
  // The check starts only from an installed copy, which is what users run.
  state.report.release_build = true;
  // Holds because prepare_ui_check gets here only after isolate_ui_check_environment has
  // succeeded.
  state.report.isolated_state = true;
  return state;
}

// The native import check's part of the state, from its start; a readback takes the case up at
// the reload of the first process's meeting, by that process's id.
sealed_case::NativeImportRecord import_record(const std::optional<ImportCheckpoint>& checkpoint) {
  sealed_case::NativeImportRecord record;
  // A steady clock, so times measured from here are not disturbed when the wall clock is set.
  record.started_at = std::chrono::steady_clock::now();
  if (checkpoint) {
    record.step = native_import::kReadbackStep;
    record.recorded_process_id = checkpoint->pid;
  }
  return record;
}

// The capture family's record, its hand-over of the finish and the report, and the agent server
// it starts (the capturing variant, which registers no agents of its own) kept for its finish to
// stop.
core::Status install_capture_case(std::string_view word, const fs::path& root) {
  auto record = parse_capture_case(word, root);
  if (!record) return check_failure("single_capture_required");
  // Copied out before the record is moved away on the next step; the case lookup and the run
  // record below still need it.
  const int record_number = record->which;
  if (!sealed_case::init_capture_check_state(std::move(*record))) return check_failure("single_capture_required");
  const auto which = ui_check_case_of(record_number);
  if (which == UiCheckCase::WholeMonitor || which == UiCheckCase::WholeMonitorSystem) install_whole_monitor_capture();
  install_capture_hand_over(CaptureHandOver{
      .finish = [](host::AppHandle app, std::string code, bool) -> core::Task<void> {
        // The driver's verdict is dropped here: the capture finish gets false and nullopt whatever
        // the driver said.
        return finish_capture_check(std::move(app), std::move(code), false, std::nullopt);
      },
      .write_report = [](bool private_webview) {
        // Stays empty if the update does not run the callback, and the result is then
        // "report_write_failed".
        std::optional<core::Status> written;
        sealed_case::update_ui_check_case([&](sealed_case::UiCheckCase& record) {
          record.private_webview = private_webview;
          // Written inside the update, so that the report carries the private_webview value just
          // stored.
          written = write_capture_report(record);
        });
        return written.value_or(check_failure("report_write_failed"));
      }});
  // The case's model work runs only on the server the check starts on its own port.
  sealed_case::install_ui_check_run_record(sealed_case::UiCheckRunRecord{false, record_number, root});
  agent::install_mounted_ui_step(agent::MountedUiStep{
      .keep_service = [](const agent::OpencodeAgentService& service) { hold_owned_agent_service(service); },
      .register_agents = nullptr});
  return core::ok();
}

}  // namespace

core::Status prepare_ui_check(std::span<const std::string> args) {
  auto word = launch_word(args);
  if (!word) return check_failure("fixed_arguments_required");
  auto place = locate_ui_check_place(args[0], word->readback, build_checkout_root());
  if (!place) return std::unexpected(place.error());
  auto keys = production_key_file();
  if (!keys) return std::unexpected(keys.error());
  // A capture case can be a readback too, but it takes no checkpoint here.
  const bool chat_readback = word->readback && !word->scenario && !word->native_import;
  std::optional<UiCheckpoint> checkpoint;
  std::optional<ImportCheckpoint> import_checkpoint;
  if (word->readback && word->native_import) {
    auto loaded = load_import_checkpoint(place->root);
    if (!loaded) return std::unexpected(loaded.error());
    import_checkpoint = std::move(*loaded);
  }
  if (chat_readback) {
    auto bytes = read_ui_check_file(place->root, kUiCheckpointFile);
    if (!bytes) return check_failure("checkpoint_required");
    auto parsed = parse_ui_checkpoint(*bytes);
    if (!parsed) return check_failure("checkpoint_invalid");
    checkpoint = std::move(*parsed);
  }
  // Asked before the isolation, so a session without the service is refused while the root still
  // holds only what it held before.
  if (!platform::secret_service_answers()) return check_failure("user_keychain_unavailable");

  if (auto isolated = isolate_ui_check_environment(place->root); !isolated) return isolated;
  // The program's own writers of the key file stay inside the root; its readers get the record.
  settings::override_api_keys_toml_path(place->root / "data" / "Quorvil" / settings::kApiKeysFileName);
  settings::install_self_check_api_keys(*keys);
  // Only the chat check's first process writes the attachment. A readback finds the "inputs"
  // folder of the first process in place, and the write would fail on it.
  if (!word->readback && !word->scenario && !word->native_import) {
    if (auto written = write_ui_attachment_fixture(place->root); !written) return written;
  }
  auto port = reserve_dedicated_port();
  if (!port) return std::unexpected(port.error());
  // The chat checkpoint has only been parsed so far, so its origin is judged here. An import
  // checkpoint has already passed the same three tests in load_import_checkpoint. A pid equal to
  // this process's means no fresh process is reading it back.
  if (checkpoint && (checkpoint->pid == static_cast<std::uint32_t>(::getpid()) || checkpoint->account < 1 ||
                     !checkpoint->report.passed)) {
    return check_failure("fresh_readback_required");
  }
  sealed_case::UiCheckState state = startup_state(*place, *word, *port);
  // The request the native import check waits for in its chat.
  std::string import_request;
  if (word->scenario) {
    state.scenario = static_cast<int>(*word->scenario);
    // args[1] exists here, because a scenario comes only from a two-word launch.
    if (auto installed = install_capture_case(args[1], place->root); !installed) return installed;
  } else if (word->native_import) {
    auto request = native_import::native_import_prompt_as_sent();
    if (!request) return std::unexpected(request.error());
    import_request = std::move(*request);
    state.native_import = import_record(import_checkpoint);
    if (import_checkpoint) {
      state.recorded_account = import_checkpoint->account;
      state.session_id = import_checkpoint->session_id;
    }
  } else {
    auto prompts = render_fixed_prompts();
    if (!prompts) return std::unexpected(prompts.error());
    state.fixed_prompts = std::move(*prompts);
  }
  if (checkpoint) {
    state.recorded_account = checkpoint->account;
    state.session_id = checkpoint->session_id;
    // An empty path in the checkpoint leaves the state's path unset instead of storing an empty
    // one.
    if (!checkpoint->output.empty()) state.output_path = fs::path(checkpoint->output);
    if (!checkpoint->backup.empty()) state.backup_path = fs::path(checkpoint->backup);
  }
  // Comes after the branches above, because a capture case must have its hand-over in place for
  // this call to write the capture report. A report that cannot be written stops the launch before
  // any chat turn is activated.
  if (auto written = write_ui_check_report(state); !written) return written;
  // Both activations read the state, so they must run before it is moved into the install below.
  if (word->native_import) {
    sealed_case::activate_native_import_chat_turn(state, std::move(import_request));
  } else if (!word->scenario) {
    sealed_case::activate_ui_check_chat_turns(state);
  }
  if (!word->scenario) chat::install_mounted_ui_fixture_step();
  if (!sealed_case::install_ui_check_state_once(std::move(state))) return check_failure("single_fixture_required");
  return core::ok();
}

}  // namespace quorvil::selfcheck
