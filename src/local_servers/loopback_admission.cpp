/*
 * Judges a local caller by its user id and request headers, refusing when the id or the Host is
 * missing. The comparison of secrets stands apart: is_own_local_caller does not call it.
 */
#include "local_servers/loopback_admission.h"

#include <openssl/crypto.h>

#include <string>

#include "core/text.h"

namespace quorvil::local_servers {
namespace {

// `lower` is already in lower case.
bool equals_ignoring_case(std::string_view text, std::string_view lower) { return core::to_lower_ascii(text) == lower; }

bool named(std::string_view header, std::string_view name) { return equals_ignoring_case(header, name); }

}  // namespace

bool names_loopback_host(const core::net::HttpHeaders& headers, std::uint16_t port) {
  const std::string* host = nullptr;
  for (const auto& [name, value] : headers) {
    if (!named(name, "host")) continue;
    // A second Host is refused even if it repeats the first.
    if (host) return false;
    host = &value;
  }
  if (!host) return false;
  const std::string suffix = ":" + std::to_string(port);
  // The colon belongs to the suffix, so for port 80 both "localhost:180" and a bare "localhost"
  // fail.
  if (!host->ends_with(suffix)) return false;
  const std::string_view name = std::string_view(*host).substr(0, host->size() - suffix.size());
  return name == "127.0.0.1" || equals_ignoring_case(name, "localhost");
}

bool has_origin(const core::net::HttpHeaders& headers) {
  for (const auto& [name, value] : headers) {
    if (named(name, "origin")) return true;
  }
  return false;
}

bool is_own_local_caller(const core::net::HttpPeer& peer, const core::net::HttpServerRequest& head,
                         std::uint16_t port, std::uint32_t own_uid) {
  if (!peer.uid || *peer.uid != own_uid) return false;
  return names_loopback_host(head.headers, port) && !has_origin(head.headers);
}

bool same_secret(std::string_view given, std::string_view expected) {
  // CRYPTO_memcmp reads the same number of bytes from both, so the sizes must match first. An
  // empty expected secret matches nothing, not even an empty one.
  if (given.size() != expected.size() || expected.empty()) return false;
  return CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

}  // namespace quorvil::local_servers
