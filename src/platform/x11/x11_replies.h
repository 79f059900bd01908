// The replies of xcb requests as owned values, the atoms of a connection and the property
// reader the X11 backends share (the window list and the screen).
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvil::platform::x11 {

// The reply of one xcb request, freed with it.
template <class Reply>
struct Owned {
  Reply* reply = nullptr;
  Owned() = default;
  explicit Owned(Reply* r) : reply(r) {}
  ~Owned() { std::free(reply); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : reply(std::exchange(other.reply, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept {
    std::swap(reply, other.reply);
    return *this;
  }
  Reply* operator->() const { return reply; }
  Reply& operator*() const { return *reply; }
  explicit operator bool() const { return reply != nullptr; }
};

// The reply, its error dropped.
template <class Reply>
Owned<Reply> take(Reply* reply, xcb_generic_error_t* error) {
  std::free(error);
  return Owned<Reply>(reply);
}

Owned<xcb_get_property_reply_t> property_reply(xcb_connection_t* c, xcb_get_property_cookie_t cookie);

// The atoms of `names`, in their order; none when one cannot be had.
std::optional<std::vector<xcb_atom_t>> intern_atoms(xcb_connection_t* c, std::span<const std::string_view> names);

// A property's values of format 32 (none when it is absent or of another format), and its
// bytes of format 8.
std::optional<std::vector<std::uint32_t>> property_words(const Owned<xcb_get_property_reply_t>& reply);
std::optional<std::string> property_bytes(const Owned<xcb_get_property_reply_t>& reply);

}  // namespace quorvil::platform::x11
