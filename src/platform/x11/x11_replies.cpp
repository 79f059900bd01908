#include "platform/x11/x11_replies.h"

namespace quorvil::platform::x11 {

Owned<xcb_get_property_reply_t> property_reply(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
  xcb_generic_error_t* error = nullptr;
  auto* reply = xcb_get_property_reply(c, cookie, &error);
  return take(reply, error);
}

std::optional<std::vector<xcb_atom_t>> intern_atoms(xcb_connection_t* c, std::span<const std::string_view> names) {
  std::vector<xcb_intern_atom_cookie_t> cookies;
  for (auto name : names) {
    cookies.push_back(xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()));
  }
  std::vector<xcb_atom_t> atoms;
  bool ok = true;
  for (auto cookie : cookies) {
    xcb_generic_error_t* error = nullptr;
    auto reply = take(xcb_intern_atom_reply(c, cookie, &error), error);
    ok = ok && reply;
    atoms.push_back(reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE));
  }
  if (!ok) return std::nullopt;
  return atoms;
}

std::optional<std::vector<std::uint32_t>> property_words(const Owned<xcb_get_property_reply_t>& reply) {
  if (!reply || reply->format != 32) return std::nullopt;
  const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.reply));
  const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply.reply)) / 4;
  return std::vector<std::uint32_t>(data, data + count);
}

std::optional<std::string> property_bytes(const Owned<xcb_get_property_reply_t>& reply) {
  if (!reply || reply->format != 8) return std::nullopt;
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.reply)),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply.reply)));
}

}  // namespace quorvil::platform::x11
