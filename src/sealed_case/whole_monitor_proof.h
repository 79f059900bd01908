// The identity of the meeting a whole-monitor case verified: the session, the display size,
// the digests of its stored artifacts and the screenshot that proves the incognito
// association. The case record keeps it; the checkpoint carries it to the readback process,
// whose reader takes exactly these ten keys (or the ten values as an array in this order).
#pragma once

#include <cstdint>
#include <string>

#include "core/record.h"

namespace quorvil::sealed_case {

struct Proof {
  std::string session;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string transcript;
  std::string summary;
  std::string wav;
  std::string references;
  std::string image;
  std::string image_transcript_id;
  std::string image_file;

  bool operator==(const Proof&) const = default;
  static constexpr auto fields() {
    using R = Proof;
    return core::record<R>("Proof", core::field("session", &R::session), core::field("width", &R::width),
                           core::field("height", &R::height), core::field("transcript", &R::transcript),
                           core::field("summary", &R::summary), core::field("wav", &R::wav),
                           core::field("references", &R::references), core::field("image", &R::image),
                           core::field("imageTranscriptId", &R::image_transcript_id),
                           core::field("imageFile", &R::image_file))
        .deny_unknown_fields()
        .or_sequence();
  }
};

}  // namespace quorvil::sealed_case
