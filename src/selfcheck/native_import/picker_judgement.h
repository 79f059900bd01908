// The composer's file chooser while the native import check runs: each use is admitted only from
// the chat window of a first process at the steps that expect one, with no other chooser open,
// and then judged against the files that step expects; the report is written after each. The
// chooser is shown and its answer returned whatever the judgement says.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/caller.h"

namespace quorvil::selfcheck::native_import {

// The call's number when it is admitted; none when it is not (an unexpected event, counted) or
// when no native import check runs.
std::optional<std::uint64_t> admit_picker_call(std::string_view window_label);

// Judges the admitted call `call` by what it chose (the answered texts).
void judge_picker_call(std::uint64_t call, std::span<const std::string> chosen);

}  // namespace quorvil::selfcheck::native_import
