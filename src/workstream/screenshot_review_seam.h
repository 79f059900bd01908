// The final screenshot review as the re-correction reaches it: registered at start-up by
// the application, absent in runs that have no screen context.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "storage/transcript_line.h"

namespace quorvil::workstream {

class MeetingScreenshotReview {
 public:
  virtual ~MeetingScreenshotReview() = default;
  // Reviews the meeting's kept screenshots against these lines; never fails.
  virtual core::Task<void> review_meeting_screenshots(std::string session_id,
                                                      std::shared_ptr<const std::vector<storage::TranscriptLine>> lines) = 0;
};

}  // namespace quorvil::workstream
