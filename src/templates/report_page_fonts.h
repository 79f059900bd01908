// Which of the compiled-in font slices a page embeds, and the licence notice its comment holds.
#pragma once

#include <string>
#include <string_view>

namespace quorvil::templates {

// Appends an "@font-face" rule, with the slice's bytes as a data address, for every slice one
// of whose ranges holds one of `shown` (code points, sorted and without duplicates).
void append_font_faces(std::string& style, std::u32string_view shown);

// The two families' licence texts with a space between any two adjacent hyphens, so that an
// HTML comment can hold them.
const std::string& font_licence_notice();

}  // namespace quorvil::templates
