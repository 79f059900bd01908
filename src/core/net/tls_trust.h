// Extra trust for TLS peers: one more CA file on top of the system's trust store, shared by
// the HTTP and websocket clients. Verification itself is never switched off.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

struct ssl_ctx_st;  // OpenSSL's SSL_CTX

namespace quorvil::core::net {

// Initialises OpenSSL once for the process, without its clean-up at exit: that clean-up
// would run while worker threads still hold per-thread TLS state, which then leaks.
void ensure_tls_library_ready();

// The PEM text of `path`; fails when the file cannot be read or holds no certificate.
Result<std::string> load_ca_file(const std::filesystem::path& path);

// Adds every certificate in `pem` to the trust store of `context`.
Status add_ca_certificates(ssl_ctx_st* context, std::string_view pem);

}  // namespace quorvil::core::net
