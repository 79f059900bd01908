// A session of a meeting's visual-context folder with requests made pending as decision
// preparation leaves them, for the tests of the commit and of speech association.
#pragma once

#include <string>
#include <vector>

#include "core/sha256.h"
#include "support/temp_dir.h"
#include "visual/prepared_decision.h"
#include "visual/visual_fixtures.h"

namespace quorvil::visual::fixtures {

inline RingFrame frame_of(std::vector<std::uint8_t> bytes, std::uint64_t captured_at_ms, std::uint64_t observed_until_ms,
                          std::uint64_t frame_id = 1) {
  return RingFrame{.bytes = shared_bytes(std::move(bytes)),
                   .captured_at_ms = captured_at_ms,
                   .observed_until_ms = observed_until_ms,
                   .frame_id = frame_id,
                   .raw_image = nullptr};
}

inline std::string image_name(const std::vector<std::uint8_t>& png) {
  return core::sha256_hex({reinterpret_cast<const char*>(png.data()), png.size()}) + ".png";
}

// A request for `transcript_id` pending in the session, as preparation records it.
inline PreparedDecision pending_request(VisualContextSession& session, const std::string& transcript_id,
                                        std::vector<RingFrame> frames, bool visual_mode = false) {
  PreparedDecision request;
  request.transcript_id = transcript_id;
  request.segment = "about " + transcript_id;
  request.reserved_image_key = frames.empty() ? std::string() : frame_image_key(frames.front());
  request.frames = std::move(frames);
  request.run_id = session.run_id;
  request.generation = session.generation;
  request.speech_timestamp_ms = 9000;
  request.visual_mode = visual_mode;
  session.pending_decisions[transcript_id] = 1;
  session.reserved_image_keys.insert(request.reserved_image_key);
  return request;
}

inline DecisionOutcome answer(double visual_reference) {
  return DecisionAnswer{.visual_reference = visual_reference, .change_request = 0.5};
}

}  // namespace quorvil::visual::fixtures
