// A check root holding one interrupted meeting made by the program's own writers (the meeting
// created, then its recovery copy saved as the capture-failure handling saves it), and the
// recovery probe that describes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "selfcheck/feature_check/recovery_probe.h"

namespace quorvil::testing {

struct InterruptedMeeting {
  std::filesystem::path root;     // marked, mode 0700
  std::filesystem::path meeting;  // root/sessions/<partition>/<session>
  selfcheck::feature::RecoveryProbe probe;
};

inline constexpr std::uint64_t kInterruptedGeneration = 7;

struct MeetingShape {
  std::uint64_t samples = 16000;
  std::vector<std::string> lines = {"The amber light is on.", "Second line"};
  bool drain_complete = true;
};

// `root` is made; the copy holds the shape's samples and live lines.
InterruptedMeeting make_interrupted_meeting(const std::filesystem::path& root, std::uint32_t parent_pid,
                                            const MeetingShape& shape = {});

// The probe's four digests taken again from the files as they are now.
void refresh_probe_digests(InterruptedMeeting& made);

}  // namespace quorvil::testing
