// A self-signed certificate for 127.0.0.1 and localhost, made at test time with the openssl
// command, so no key material is kept in the repository.
#pragma once

#include <filesystem>
#include <string>

#include "core/error.h"

namespace quorvil::testing {

struct TestCertificate {
  std::filesystem::path certificate;  // PEM; also the CA file that makes a client trust it
  std::filesystem::path key;          // PEM private key
};

// `names` is the subjectAltName list, e.g. "IP:127.0.0.1,DNS:localhost".
core::Result<TestCertificate> make_self_signed_certificate(const std::filesystem::path& folder,
                                                           const std::string& names = "IP:127.0.0.1,DNS:localhost");

}  // namespace quorvil::testing
