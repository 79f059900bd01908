// Random names for temporary files and probe folders, created exclusively.
#pragma once

#include <cstddef>
#include <string>

namespace quorvil::storage {

// `length` characters drawn from A-Z, a-z and 0-9.
std::string random_alphanumeric(std::size_t length);

// How many names an exclusive creation tries before it gives up with
// "too many temporary files exist".
inline constexpr int kTemporaryNameAttempts = 65536;
inline constexpr const char* kTooManyTemporaryFiles = "too many temporary files exist";

}  // namespace quorvil::storage
