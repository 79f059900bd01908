// One live screen-context decision: the question put to the product server (on the dialogue
// alone, or with one frame), the answer read and checked, and every step of the exchange
// recorded in the meeting's diagnostics.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime.h"
#include "visual/decision_reply.h"
#include "visual/prepared_decision.h"
#include "visual/screen_context_client.h"

namespace quorvil::visual {

inline constexpr std::string_view kCouldNotPrepareImages = "Could not prepare screen-context images";
inline constexpr std::string_view kVisualSendFailed = "OpenAI screen-context request failed or timed out";
inline constexpr std::string_view kTextSendFailed = "Screen-context request failed or timed out";
inline constexpr std::string_view kVisualInvalidResponse = "Invalid OpenAI screen-context response";
inline constexpr std::string_view kTextInvalidResponse = "Invalid screen-context response";
inline constexpr std::string_view kVisualInvalidDecision = "Invalid OpenAI screen-context decision";
inline constexpr std::string_view kVisualInvalidSelection = "Invalid OpenAI screen-context selection";
inline constexpr std::string_view kTextInvalidProbability = "Invalid screen-context probability";
inline constexpr std::string_view kCreditsOrAccess =
    "Screen context unavailable: check your Quorvil credits and account access";
inline constexpr std::string_view kServerUnavailable = "Screen context is unavailable on the Quorvil server";

// What one decision is asked about; the frames are empty for a decision on speech alone.
struct DecisionInputs {
  std::string transcript_id;  // the correlation id of the diagnostics
  std::string preceding_dialogue;
  std::string segment;
  std::optional<LastSuccessfulCapture> last_successful_capture;
  bool screen_changed = false;
  std::filesystem::path visual_dir;  // empty: no diagnostics
  std::vector<RingFrame> frames;
};

// One attempt, never retried; the failure is one of this header's texts (or the image
// preparation's). A task aborted at a wait leaves nothing behind.
core::Task<DecisionOutcome> request_screen_context_decision(DecisionInputs inputs, const ScreenContextClient& client);

}  // namespace quorvil::visual
