// The signed-in user's avatar as a data: URI, fetched over https from the address the
// account check names, with no redirect followed and at most 2 MiB read.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "account/auth_state.h"
#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"

namespace quorvil::account_switch {

inline constexpr std::size_t kAvatarByteCap = 2'097'152;

// "data:{media type};base64,{bytes}".
core::Task<core::Result<std::string>> get_avatar_data_uri(std::shared_ptr<account::AuthState> state, host::AppHandle app);

// The media type of a Content-Type header: cut at ";" and trimmed; empty when missing or
// holding anything but visible ASCII and tab.
std::string avatar_media_type(const std::optional<std::string>& content_type);

}  // namespace quorvil::account_switch
