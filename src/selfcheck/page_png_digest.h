#pragma once

#include <string_view>

namespace quorvil::selfcheck {

// The page's SHA-256 where the page offers no crypto service: a function expression taking a
// Uint8Array and answering its digest as lowercase hexadecimal.
std::string_view built_in_sha256_script();

// A function expression taking an image's source and answering a promise of the lowercase
// hexadecimal SHA-256 of the PNG it shows from a data address (at most 6 MiB of address, 4 MiB of
// bytes), or null for any other source, one too long, an empty one or one that does not decode;
// by the page's crypto service, else the built-in digest, and kept per source.
std::string_view png_digest_script();

}  // namespace quorvil::selfcheck
