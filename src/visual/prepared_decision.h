// A decision request ready to be put to the model and later committed: the utterance, the
// candidate frames (sharing the ring's buffers) and the session state it was prepared under.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "visual/visual_session.h"

namespace quorvil::visual {

// The speech of the last saved screenshot, offered to the model with its age.
struct LastSuccessfulCapture {
  std::string speech_context;
  std::uint64_t age_ms = 0;
};

struct PreparedDecision {
  std::string transcript_id;
  std::string preceding_dialogue;
  std::string segment;  // at most 1,000 characters of the utterance
  std::vector<RingFrame> frames;
  std::string reserved_image_key;
  std::optional<LastSuccessfulCapture> last_successful_capture;
  std::string run_id;
  std::uint64_t generation = 0;
  std::uint64_t speech_timestamp_ms = 0;  // end of the utterance
  bool visual_mode = false;               // prepared by the visual gate rather than for speech
  bool manual_capture = false;            // a screenshot the user took by hand
  bool screen_changed = false;
};

// The model's answer: how likely the screen is what was spoken about, and whether it changed.
struct DecisionAnswer {
  double visual_reference = 0;
  double change_request = 0;
  // Positions in the candidate frames the answer picks; asked of a visual decision only.
  std::optional<std::vector<std::uint64_t>> selected_frame_ids;
};

// The answer, or the message of a decision that failed.
using DecisionOutcome = core::Result<DecisionAnswer>;

}  // namespace quorvil::visual
