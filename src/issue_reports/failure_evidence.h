// The evidence of the failures the person was shown: each command that answered with an error
// and each "error" event of the log window becomes an app event, "command_failed" with the
// command's name and the error's text or "error_shown" with the event's code and message. The
// texts are the only free text of the evidence, so they are reduced first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "host/shown_failures.h"
#include "issue_reports/evidence.h"

namespace quorvil::issue_reports {

inline constexpr std::size_t kMaxFailureTextChars = 500;
inline constexpr std::string_view kRedactedText = "[redacted]";

// A failure's text as a report may carry it: addresses without their user, query and
// fragment; the word after "Bearer", the value of a key that names a secret ("token=...",
// "api_key: ...") and every run of 24 or more letters, digits, "-" and "_" that holds both a
// letter and a digit (keys, tokens, ids) become "[redacted]"; the home folder `home` (when
// given) is written "~"; what the diagnostics writer redacts is redacted; at most 500
// characters are kept.
std::string report_failure_text(std::string_view text, std::string_view home);

// The failures recorded within [start, end], both included, in their order.
std::vector<EvidenceEvent> shown_failure_events(const std::vector<host::ShownFailure>& failures,
                                                core::SystemTime start, core::SystemTime end,
                                                std::string_view home);

}  // namespace quorvil::issue_reports
