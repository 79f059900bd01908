// The feature self-check's records and files: its report (rewritten at every progress phase,
// "feature-report.json" from the first run, "feature-readback.json" from the readback), the
// chat checkpoint and the feature checkpoint a passing first run leaves for the readback, all
// read back strictly (every key required, none twice).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_history.h"
#include "core/error.h"
#include "core/record.h"

namespace quorvil::selfcheck::feature {

inline constexpr std::string_view kReportFile = "feature-report.json";
inline constexpr std::string_view kReadbackFile = "feature-readback.json";
inline constexpr std::string_view kCheckpointFile = "feature-checkpoint.json";
inline constexpr std::string_view kChatCheckpointFile = "chat-checkpoint.json";

struct FeatureReport {
  bool passed = false;
  std::string phase;
  bool release_build = true;
  bool resources_contained = false;
  bool isolated_state = false;
  bool auth_available = false;
  bool profile_used = false;
  bool sidecar_owned = false;
  bool guard_installed_matches = false;
  bool chat_streamed = false;
  bool chat_final_matches = false;
  bool chat_cancelled = false;
  bool chat_recovered = false;
  bool chat_saved_and_reloaded = false;
  bool allowed_read = false;
  bool allowed_write = false;
  bool denied_write_guard = false;
  bool protected_read_guard = false;
  bool sentinels_intact = false;
  bool protected_payload_absent = false;
  bool written_output_matches = false;
  bool file_turn_completed = false;
  std::uint64_t read_tools = 0;
  std::uint64_t mutation_tools = 0;
  std::uint64_t unexpected_tools = 0;
  bool sidecar_stopped = false;
  bool fresh_process_readback = false;

  static constexpr auto fields() {
    using R = FeatureReport;
    return core::record<R>(
        "Report", core::field("passed", &R::passed), core::field("phase", &R::phase),
        core::field("releaseBuild", &R::release_build), core::field("resourcesContained", &R::resources_contained),
        core::field("isolatedState", &R::isolated_state), core::field("authAvailable", &R::auth_available),
        core::field("profileUsed", &R::profile_used), core::field("sidecarOwned", &R::sidecar_owned),
        core::field("guardInstalledMatches", &R::guard_installed_matches),
        core::field("chatStreamed", &R::chat_streamed), core::field("chatFinalMatches", &R::chat_final_matches),
        core::field("chatCancelled", &R::chat_cancelled), core::field("chatRecovered", &R::chat_recovered),
        core::field("chatSavedAndReloaded", &R::chat_saved_and_reloaded),
        core::field("allowedRead", &R::allowed_read), core::field("allowedWrite", &R::allowed_write),
        core::field("deniedWriteGuard", &R::denied_write_guard),
        core::field("protectedReadGuard", &R::protected_read_guard),
        core::field("sentinelsIntact", &R::sentinels_intact),
        core::field("protectedPayloadAbsent", &R::protected_payload_absent),
        core::field("writtenOutputMatches", &R::written_output_matches),
        core::field("fileTurnCompleted", &R::file_turn_completed), core::field("readTools", &R::read_tools),
        core::field("mutationTools", &R::mutation_tools), core::field("unexpectedTools", &R::unexpected_tools),
        core::field("sidecarStopped", &R::sidecar_stopped),
        core::field("freshProcessReadback", &R::fresh_process_readback));
  }
};

// What the chat turn checks leave: the meeting they created, its agent session and the digest
// of its five saved messages.
struct ChatCheckpoint {
  std::string session;
  std::string sdk;
  std::string chat;

  static constexpr auto fields() {
    return core::record<ChatCheckpoint>("ChatCheckpoint", core::field("session", &ChatCheckpoint::session),
                                        core::field("sdk", &ChatCheckpoint::sdk),
                                        core::field("chat", &ChatCheckpoint::chat));
  }
};

struct FeatureCheckpoint {
  std::int64_t pid = 0;
  std::string session;
  std::string sdk;
  std::string chat;
  std::string output;  // the digest of the allowed output file

  static constexpr auto fields() {
    using C = FeatureCheckpoint;
    return core::record<C>("Checkpoint", core::field("pid", &C::pid), core::field("session", &C::session),
                           core::field("sdk", &C::sdk), core::field("chat", &C::chat),
                           core::field("output", &C::output));
  }
};

// <root>/<name> through the one writer of the self-checks' files. Codes: "report_path_invalid",
// "report_write_failed".
core::Status write_check_file_atomically(const std::filesystem::path& root, std::string_view name,
                                         std::string_view bytes);

// The report pretty-printed (two spaces) into <root>/<name>; the writer's codes.
core::Status write_feature_report(const std::filesystem::path& root, std::string_view name,
                                  const FeatureReport& report);

// Sets the phase and writes "feature-report.json"; the writer's codes.
core::Status record_feature_phase(const std::filesystem::path& root, FeatureReport& report, std::string_view phase);

// <root>/<name>: a regular file seen without following links, below 65,536 bytes;
// "checkpoint_invalid" otherwise.
core::Result<std::string> read_check_file(const std::filesystem::path& root, std::string_view name);

// One JSON value (white space around it allowed), every key present and none twice; unknown
// keys are ignored. "checkpoint_invalid" otherwise.
core::Result<FeatureReport> parse_feature_report(std::string_view text);
core::Result<FeatureCheckpoint> parse_feature_checkpoint(std::string_view text);

// The messages as one compact JSON array, each as the chat history writes it.
std::string serialize_chat_for_checkpoint(const std::vector<quorvil::chat::ChatMessage>& messages);

// The report as one compact line; {"passed":false} when it cannot be serialized.
std::string feature_report_line(const FeatureReport& report);

}  // namespace quorvil::selfcheck::feature
