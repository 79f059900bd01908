// An observation source that answers the sample a test set, for the detection poll. With a
// revision it tells that the sample stays current, as the program's observer does while the
// sound server and the display tell of their changes: a test changes the revision with the
// sample.
#pragma once

#include <cstdint>
#include <optional>

#include "detection/detection_loop.h"

namespace quorvil::testing {

class ScriptedObservation : public detection::ObservationSource {
 public:
  void register_consumer() override { ++registrations; }
  void unregister_consumer() override { --registrations; }
  std::optional<detection::AudioSessionSnapshot> latest() const override {
    ++reads;
    return snapshot;
  }
  std::optional<Current> current() const override {
    if (revision == 0 || !snapshot) return std::nullopt;
    return Current{revision, snapshot->observed_at};
  }

  std::optional<detection::AudioSessionSnapshot> snapshot;
  // 0: it cannot tell.
  std::uint64_t revision = 0;
  int registrations = 0;
  mutable int reads = 0;
};

}  // namespace quorvil::testing
