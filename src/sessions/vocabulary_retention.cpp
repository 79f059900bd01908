/*
 * Accepts the text before and after an edit and returns without using either.
 */
#include "sessions/vocabulary_retention.h"

namespace quorvil::sessions {

void publish_with_vocabulary_retention(const host::AppHandle&, std::string_view, memory::MeetingSection,
                                       std::string_view, std::string_view, std::string_view) {}

}  // namespace quorvil::sessions
