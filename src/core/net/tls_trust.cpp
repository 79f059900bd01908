/*
 * Turns PEM text into trusted certificates for an OpenSSL context. Loading a CA file and adding
 * its certificates share one parsing loop: the first pass only counts, so a file without
 * certificates fails before any context is touched, and the second puts each certificate into the
 * context's store. Text, not parsed objects, passes between the two steps.
 */
#include "core/net/tls_trust.h"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

#include "core/json.h"

namespace quorvil::core::net {
namespace {

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Deleter {
  void operator()(X509* cert) const { X509_free(cert); }
};

// Calls `each` for every certificate in `pem`; answers how many there were.
template <class F>
int for_each_certificate(std::string_view pem, F&& each) {
  // The BIO reads `pem` in place without copying it, so the text must outlive the loop.
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return 0;
  int count = 0;
  while (true) {
    std::unique_ptr<X509, X509Deleter> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) break;
    ++count;
    each(cert.get());
  }
  // Left in this thread's error queue, it could be taken for the failure of a later TLS call.
  ERR_clear_error();  // the end of the input is reported as an error
  return count;
}

}  // namespace

void ensure_tls_library_ready() {
  static const bool ready = [] {
    OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                     nullptr);
    return true;
  }();
  (void)ready;
}

Result<std::string> load_ca_file(const std::filesystem::path& path) {
  auto text = read_text_file(path);
  if (!text) return fail(fmt::format("cannot read the CA file {}", path.string()));
  if (for_each_certificate(*text, [](X509*) {}) == 0) {
    return fail(fmt::format("the CA file {} holds no certificate", path.string()));
  }
  return *text;
}

Status add_ca_certificates(ssl_ctx_st* context, std::string_view pem) {
  X509_STORE* store = SSL_CTX_get_cert_store(context);
  if (!store) return fail("the TLS context has no trust store");
  bool failed = false;
  // The store takes its own reference to a certificate, so the loop can free its own after each
  // call.
  int count = for_each_certificate(pem, [&](X509* cert) {
    // A certificate the store already holds is fine.
    if (X509_STORE_add_cert(store, cert) != 1) {
      // Read before the queue is cleared. A real failure is remembered while the remaining
      // certificates are still tried.
      auto reason = ERR_GET_REASON(ERR_peek_last_error());
      if (reason != X509_R_CERT_ALREADY_IN_HASH_TABLE) failed = true;
      ERR_clear_error();
    }
  });
  if (count == 0 || failed) return fail("cannot add the extra CA certificates");
  return ok();
}

}  // namespace quorvil::core::net
