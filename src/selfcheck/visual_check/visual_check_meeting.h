// The screen-context check's meeting of the signed-in account, "Standalone synthetic visual
// QA", with its screen-context session: its options, the fixture frame offered with the spoken
// context, and the accepted decision saved as its screenshot and reference. Every write holds
// the read side of the account-switch lock from the account's comparison to its end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/decision_options.h"
#include "core/error.h"
#include "core/runtime.h"
#include "selfcheck/visual_check/capture_controls.h"
#include "visual/prepared_decision.h"
#include "visual/visual_references.h"
#include "visual/visual_session.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kVisualMeetingName = "Standalone synthetic visual QA";
// 162 bytes with its line feed.
inline constexpr std::string_view kVisualSpokenContext =
    "Please remember the final plan on this screen: PROJECT ATLAS FINAL PLAN shows 42 completed tasks. This final "
    "project status is important context for the meeting.\n";

struct CheckMeeting {
  std::string id;
  std::filesystem::path visual_dir;
  visual::VisualContextSession session;
};

// The check's screen-context options: the defaults with provider "openai" and visual detection on.
commands::DecisionOptions visual_check_options();

// Created in the root's "sessions" for `account` still signed in, with its screen-context
// session. Code: "visual_account_scoped_write_failed".
core::Task<core::Result<CheckMeeting>> create_visual_check_meeting(std::filesystem::path root, std::int64_t account);

// The options stored for the meeting (a failed write is only logged, as for any recording).
// Code: "visual_account_scoped_write_failed" (no account, or another).
core::Task<core::Status> persist_visual_check_options(CheckMeeting& meeting, std::int64_t account);

// The PNG in the frame ring as captured now, its signature as the latest preview and the
// spoken context in the dialogue; answers the capture time. Code: "visual_buffer_rejected".
core::Result<std::uint64_t> offer_fixture_frame(CheckMeeting& meeting, const EncodedFixture& encoded);

// The accepted answer applied and committed now: the references it saved. Code:
// "visual_account_scoped_write_failed".
core::Task<core::Result<std::vector<visual::VisualReference>>> save_visual_check_reference(
    CheckMeeting& meeting, std::int64_t account, visual::PreparedDecision request, visual::DecisionAnswer answer);

}  // namespace quorvil::selfcheck
