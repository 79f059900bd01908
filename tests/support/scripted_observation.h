// An observation source that answers the sample a test set, for the detection poll.
#pragma once

#include <optional>

#include "detection/detection_loop.h"

namespace quorvil::testing {

class ScriptedObservation : public detection::ObservationSource {
 public:
  void register_consumer() override {}
  void unregister_consumer() override {}
  std::optional<detection::AudioSessionSnapshot> latest() const override { return snapshot; }
  std::optional<detection::AudioSessionSnapshot> snapshot;
};

}  // namespace quorvil::testing
