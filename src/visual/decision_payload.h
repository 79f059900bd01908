// The body of a screen-context decision request (keys in byte order, sent compact) and the
// summaries of its frames that the request's diagnostics show.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "commands/decision_options.h"
#include "core/error.h"
#include "core/json.h"
#include "visual/prepared_decision.h"

namespace quorvil::visual {

inline constexpr std::string_view kInvalidCandidates = "Invalid screen-context candidates";
inline constexpr std::string_view kPreviewExceedsLimit = "Screen-context preview exceeds limit";
inline constexpr std::size_t kMaxPreviewPngBytes = 4'194'304;

// A JSON object whose keys keep byte order at every depth.
using DecisionBody = nlohmann::json;

struct DecisionTexts {
  std::string dialogue;
  std::string segment;
  std::optional<LastSuccessfulCapture> last_successful_capture;
  bool screen_changed = false;
};

// The last 1,500 characters of the dialogue and the first 1,000 of the segment.
std::string sent_dialogue(std::string_view dialogue);
std::string sent_segment(std::string_view segment);

// The body of a decision on speech alone.
DecisionBody text_decision_body(const DecisionTexts& texts, commands::DecisionProvider provider);

// The body of a decision on exactly one frame: its preview (or its stored image decoded)
// scaled to `preview_long_edge`, PNG-encoded and put in a data URL. Runs on a blocking worker.
core::Result<DecisionBody> prepare_visual_decision_payload(const DecisionTexts& texts, std::span<const RingFrame> frames,
                                                           std::uint32_t preview_long_edge);

// One summary for each frame of the body: times, the preview's size read from the data URL's
// first 32 Base64 characters, its byte count and the candidate's stored size.
core::Json summarize_decision_frames(const DecisionBody& body, std::span<const RingFrame> frames);

}  // namespace quorvil::visual
