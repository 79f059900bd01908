/*
 * Has the openssl command write a new key and a certificate signed with that same key into a
 * folder, and returns their paths only if the command succeeded.
 */
#include "support/test_certificate.h"

#include <fmt/format.h>

#include "core/process.h"

namespace quorvil::testing {

core::Result<TestCertificate> make_self_signed_certificate(const std::filesystem::path& folder,
                                                           const std::string& names) {
  std::filesystem::create_directories(folder);
  TestCertificate made{folder / "peer-cert.pem", folder / "peer-key.pem"};
  core::SpawnOptions options;
  // -nodes leaves the key unencrypted, so no passphrase is needed, and -x509 yields a certificate
  // rather than a signing request.
  options.argv = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-nodes", "-days", "2", "-subj", "/CN=localhost",
                  "-addext", "subjectAltName=" + names,
                  "-keyout", made.key.string(), "-out", made.certificate.string()};
  auto output = QV_TRY(core::run_process(options, std::chrono::seconds(30)));
  if (!output.status.success()) return core::fail(fmt::format("openssl failed: {}", output.err));
  return made;
}

}  // namespace quorvil::testing
