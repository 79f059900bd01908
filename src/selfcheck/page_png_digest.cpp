/*
 * Assembles two JavaScript function expressions as text for a page to evaluate; no hashing happens
 * in C++. One is a plain SHA-256 over a byte array. The other places that text between a head and
 * a body, where it becomes the fallback behind the page's own crypto service. A source given to
 * the second passes through a map of promises, a prefix and length test, base64 decoding, a test
 * of the decoded size and then the digest.
 */
#include "selfcheck/page_png_digest.h"

#include <string>

namespace quorvil::selfcheck {
namespace {

// The round constants and the first hash are the fractional parts of the cube and square roots
// of the first primes, worked out once when the script starts.
constexpr std::string_view kSha256 = R"JS((() => {
  const fraction = (x) => ((x - Math.floor(x)) * 0x100000000) >>> 0;
  const rounds = [];
  const first = [];
  for (let candidate = 2; rounds.length < 64; candidate++) {
    let prime = true;
    for (let divisor = 2; divisor * divisor <= candidate; divisor++) {
      if (candidate % divisor === 0) { prime = false; break; }
    }
    if (!prime) continue;
    if (first.length < 8) first.push(fraction(Math.sqrt(candidate)));
    rounds.push(fraction(Math.cbrt(candidate)));
  }
  const rotate = (x, n) => (x >>> n) | (x << (32 - n));
  return (bytes) => {
    const length = bytes.length;
    const padded = new Uint8Array((((length + 8) >> 6) + 1) << 6);
    padded.set(bytes);
    padded[length] = 0x80;
    const view = new DataView(padded.buffer);
    view.setUint32(padded.length - 8, Math.floor(length / 0x20000000));
    view.setUint32(padded.length - 4, (length * 8) >>> 0);
    const hash = Uint32Array.from(first);
    const words = new Uint32Array(64);
    for (let offset = 0; offset < padded.length; offset += 64) {
      for (let i = 0; i < 16; i++) words[i] = view.getUint32(offset + i * 4);
      for (let i = 16; i < 64; i++) {
        const early = words[i - 15];
        const late = words[i - 2];
        words[i] = words[i - 16] + (rotate(early, 7) ^ rotate(early, 18) ^ (early >>> 3)) + words[i - 7] +
          (rotate(late, 17) ^ rotate(late, 19) ^ (late >>> 10));
      }
      let [a, b, c, d, e, f, g, h] = hash;
      for (let i = 0; i < 64; i++) {
        const t1 = (h + (rotate(e, 6) ^ rotate(e, 11) ^ rotate(e, 25)) + ((e & f) ^ (~e & g)) + rounds[i] + words[i]) >>> 0;
        const t2 = ((rotate(a, 2) ^ rotate(a, 13) ^ rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c))) >>> 0;
        h = g;
        g = f;
        f = e;
        e = (d + t1) >>> 0;
        d = c;
        c = b;
        b = a;
        a = (t1 + t2) >>> 0;
      }
      [a, b, c, d, e, f, g, h].forEach((value, i) => { hash[i] += value; });
    }
    return Array.from(hash, (value) => value.toString(16).padStart(8, '0')).join('');
  };
})())JS";

// Stops in the middle of a declaration: the text of kSha256 has to follow as its initialiser, and
// the semicolon that opens kPngDigestBody ends it. The three pieces are valid script only in that
// order.
constexpr std::string_view kPngDigestHead = R"JS((() => {
  const builtInSha256 = )JS";

// The map keeps the promise rather than its result, so calls for one source share a digest still
// being worked out, and a null answer is kept as well. Entries are not dropped while the page
// lives. For unbroken base64 the byte limit is the one that bites: 4 MiB encodes to 5,592,408
// characters, below the 6,291,456 allowed for the address.
constexpr std::string_view kPngDigestBody = R"JS(;
  const prefix = 'data:image/png;base64,';
  const hexOf = (buffer) => Array.from(new Uint8Array(buffer), (byte) => byte.toString(16).padStart(2, '0')).join('');
  const sha256 = async (bytes) => {
    const subtle = window.crypto && window.crypto.subtle;
    if (subtle && typeof subtle.digest === 'function') {
      try {
        return hexOf(await subtle.digest('SHA-256', bytes));
      } catch (_) {
        // A page without the service's secure context: the built-in digest is the same.
      }
    }
    return builtInSha256(bytes);
  };
  const digestOf = async (source) => {
    if (typeof source !== 'string' || !source.startsWith(prefix) || source.length > 6 * 1024 * 1024) return null;
    let binary;
    try {
      binary = atob(source.slice(prefix.length));
    } catch (_) {
      return null;
    }
    if (binary.length < 1 || binary.length > 4 * 1024 * 1024) return null;
    return sha256(Uint8Array.from(binary, (character) => character.charCodeAt(0)));
  };
  const digests = new Map();
  return (source) => {
    if (!digests.has(source)) digests.set(source, digestOf(source));
    return digests.get(source);
  };
})())JS";

}  // namespace

// Evaluating the text works out the constants and yields the function that takes the bytes. Its
// padding leaves room for the 0x80 byte and the 8-byte bit count: 55 bytes fill one 64-byte block,
// 56 need two.
std::string_view built_in_sha256_script() { return kSha256; }

std::string_view png_digest_script() {
  // Joined on the first call and kept until the program ends, because the view returned below
  // points into this string; a plain local would leave it dangling.
  static const std::string kScript = std::string(kPngDigestHead) + std::string(kSha256) + std::string(kPngDigestBody);
  return kScript;
}

}  // namespace quorvil::selfcheck
