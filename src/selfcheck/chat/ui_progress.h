// What the chat driver reports about once a second while it waits for the model, kept in the
// check root's "ui-progress.json" beside what the check itself counted for the same turns, so that
// a failed or stuck run can be read afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/record.h"
#include "sealed_case/chat_observers.h"
#include "sealed_case/ui_check_state.h"

namespace quorvil::selfcheck::chat {

inline constexpr std::string_view kUiProgressFile = "ui-progress.json";
inline constexpr std::uint64_t kProgressCountLimit = 100;
inline constexpr std::uint64_t kProgressTextLimit = 65536;

// Which wait the driver is in.
enum class ProgressPhase { ReadyPartial, ReadyFinal, Checkpoint, Other };

constexpr auto json_variants(ProgressPhase) {
  return core::variants<ProgressPhase>("ProgressPhase", {{ProgressPhase::ReadyPartial, "ready_partial"},
                                                         {ProgressPhase::ReadyFinal, "ready_final"},
                                                         {ProgressPhase::Checkpoint, "checkpoint"},
                                                         {ProgressPhase::Other, "other"}});
}

// What the chat window shows, as the driver computes it.
struct ProgressSnapshot {
  bool stop_visible = false;
  bool send_enabled = false;
  bool composer_ready = false;
  bool user_present = false;
  bool assistant_present = false;
  bool partial_prefix = false;
  bool partial_observed = false;
  bool final_present = false;
  std::uint64_t user_count = 0;
  std::uint64_t current_assistant_count = 0;
  std::uint64_t current_text_length = 0;

  bool operator==(const ProgressSnapshot&) const = default;

  static constexpr auto fields() {
    using R = ProgressSnapshot;
    return core::record<R>("ProgressSnapshot", core::field("stopVisible", &R::stop_visible),
                           core::field("sendEnabled", &R::send_enabled),
                           core::field("composerReady", &R::composer_ready),
                           core::field("userPresent", &R::user_present),
                           core::field("assistantPresent", &R::assistant_present),
                           core::field("partialPrefix", &R::partial_prefix),
                           core::field("partialObserved", &R::partial_observed),
                           core::field("finalPresent", &R::final_present), core::field("userCount", &R::user_count),
                           core::field("currentAssistantCount", &R::current_assistant_count),
                           core::field("currentTextLength", &R::current_text_length))
        .deny_unknown_fields()
        .or_sequence();
  }
};

// The progress file, its keys in this order.
struct UiProgress {
  ProgressPhase phase = ProgressPhase::Other;
  ProgressSnapshot snapshot;
  std::uint64_t step = 0;
  std::uint64_t send_commands = 0;
  std::uint64_t abort_commands = 0;
  bool turn_present = false;
  std::uint64_t tokens = 0;
  std::uint64_t finals = 0;
  std::uint64_t errors = 0;
  bool pending = false;
  bool final_matches = false;

  bool operator==(const UiProgress&) const = default;

  static constexpr auto fields() {
    using R = UiProgress;
    return core::record<R>("UiProgress", core::field("phase", &R::phase), core::field("snapshot", &R::snapshot),
                           core::field("step", &R::step), core::field("sendCommands", &R::send_commands),
                           core::field("abortCommands", &R::abort_commands),
                           core::field("turnPresent", &R::turn_present), core::field("tokens", &R::tokens),
                           core::field("finals", &R::finals), core::field("errors", &R::errors),
                           core::field("pending", &R::pending), core::field("finalMatches", &R::final_matches))
        .deny_unknown_fields();
  }
};

// The chat-turn records of the five fixed prompts, by prompt kind (ready, cancel, recovery,
// read, plan).
using ChatTurns = std::array<std::optional<sealed_case::ChatObserver>, 5>;

// A copy of the chat-turn records the chat code keeps (host/chat_observers.h).
ChatTurns recorded_chat_turns();

// "ui_progress_bounds_invalid" when a count is above 100 or the text length above 65,536.
core::Status check_progress_bounds(const ProgressSnapshot& snapshot);

// The file's content: the driver's report, the check's stage and counts, and the latest recorded
// turn (the highest prompt kind recorded), zero or false without one.
UiProgress ui_progress_of(ProgressPhase phase, const ProgressSnapshot& snapshot, const sealed_case::UiCheckState& state,
                          const ChatTurns& turns);

// Writes the file into the check root (selfcheck/check_file.h), the bounds checked first. Codes:
// "ui_progress_bounds_invalid", "report_path_invalid", "report_write_failed".
core::Status write_ui_progress(const sealed_case::UiCheckState& state, const UiProgress& progress);

}  // namespace quorvil::selfcheck::chat
