/*
 * Reads one HTTP answer into memory under a fixed size limit and parses it as JSON. The status and
 * announced length are judged before any body is read, then chunks are added until the stream
 * ends, and only a complete body is parsed.
 */
#include "selfcheck/chat/sidecar_json.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "core/json_tree.h"
#include "core/json_tree_reader.h"
#include "core/text.h"
#include "selfcheck/check_code.h"

namespace quorvil::selfcheck::chat {
namespace {

// The announced length as a number; none when the value is not one.
std::optional<std::uint64_t> exact_length(const std::optional<std::string>& value) {
  // The whole trimmed value must be digits that fit 64 bits. "12x", "-5" or an overflowing number
  // gives none, which refuses nothing by itself; the limit is then kept by add as the bytes
  // arrive.
  if (!value) return std::nullopt;
  const std::string_view text = core::trim(*value);
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return length;
}

}  // namespace

core::Result<SidecarBody> SidecarBody::open(int status, const std::optional<std::string>& announced_length) {
  if (status < 200 || status > 299) return check_failure("sidecar_http_failed");
  const auto length = exact_length(announced_length);
  if (length && *length > kSidecarBodyLimit) return check_failure("sidecar_body_too_large");
  SidecarBody body;
  if (length) body.m_bytes.reserve(static_cast<std::size_t>(*length));
  return body;
}

core::Status SidecarBody::add(std::string_view chunk) {
  // The held size never exceeds the limit, so the subtraction cannot wrap. With 4,194,300 bytes
  // held, a chunk of 4 still fits and one of 5 is refused without being stored.
  if (chunk.size() > kSidecarBodyLimit - m_bytes.size()) return check_failure("sidecar_body_too_large");
  m_bytes.append(chunk);
  return {};
}

core::Result<core::Json> SidecarBody::parse() const {
  // The quick tree reader takes the common answers (four times faster on a long message list);
  // the complete parser whatever it leaves, a key given twice included.
  core::JsonNode tree;
  if (core::read_json_tree_quickly(m_bytes, core::kJsonTreeMaxDepth, tree)) {
    if (auto value = core::node_to_json(std::move(tree))) return std::move(*value);
  }
  auto json = core::parse_json(m_bytes);
  if (!json) return check_failure("sidecar_body_invalid");
  return std::move(*json);
}

core::Task<core::Result<core::Json>> read_sidecar_json(core::net::HttpStream response) {
  auto body = SidecarBody::open(response.status(), core::net::find_header(response.headers(), "content-length"));
  if (!body) co_return std::unexpected(body.error());
  for (;;) {
    auto chunk = co_await response.next();
    if (!chunk) co_return check_failure("sidecar_body_failed");
    // A successful read without a chunk marks the end of the body, unlike a failed read, which is
    // an error.
    if (!*chunk) break;
    if (auto added = body->add(**chunk); !added) {
      response.cancel();
      co_return std::unexpected(added.error());
    }
  }
  co_return body->parse();
}

}  // namespace quorvil::selfcheck::chat
