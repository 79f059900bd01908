// The block of a meeting prompt that tells the model which language to write in: a fixed
// language when the meeting's is known, else the automatic policy with every supported
// locale and its summary headings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvil::workstream {

// Whether the model is also asked to name the locale it wrote in.
enum class ResponseLocale { Asked, NotAsked };

// `language`: a code, name or alias of a built-in language; anything else (or none) gives
// the automatic policy. With ResponseLocale::Asked the model is also asked to name the
// locale it wrote in ("CODE" stands for it under the automatic policy). A policy document
// that cannot be loaded makes the instruction empty; a missing response-locale document
// only leaves that request out.
std::string build_language_instruction(std::optional<std::string_view> language, ResponseLocale response_locale);

// The compact JSON of every built-in language in table order: {"headings":{...},
// "language":name,"locale":code}, the keys of every object in byte order.
std::string supported_locales_json();

}  // namespace quorvil::workstream
