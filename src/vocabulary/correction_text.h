// Carrying correction notes out on a text: a whole-word, ASCII-case-insensitive search and
// replace in which longer originals win, a replacement already standing around a match is not
// inserted twice, and one that differs only in letter case is re-spelled.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vocabulary/correction_notes.h"

namespace quorvil::vocabulary {

std::string apply_correction_notes_to_text(std::string_view text, const std::vector<CorrectionNote>& notes);

}  // namespace quorvil::vocabulary
