#include "agent/summary_cache_plugin.h"

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/replace_file.h"

namespace quorvil::agent {
namespace fs = std::filesystem;
namespace {

// The module after its first line, which names the product server. Kept apart so that the
// plug-in's own tests run this very text.
constexpr std::string_view kPluginBody = R"js(
const MARKER_HEADER = "x-quorvil-desktop-summary-cache"
const INSTALL_FLAG = Symbol.for("quorvil.summary-cache.fetch")
const TRANSCRIPT_START = "\n<quorvil-meeting-transcript>\n"
const TRANSCRIPT_END = "\n</quorvil-meeting-transcript>"
const MODEL_PATTERN = /^gpt-6(?:\.\d+)?-(?:astra|sol|terra|luna)(?:-\d{4}-\d{2}-\d{2})?$/
const RELAY_PATH_PATTERN = /^\/api\/model-job-relay\/[a-f0-9]{64}\/meeting_summary\/v1\/responses$/
const PROVIDER_ID_PATTERN = /^quorvil-[a-f0-9]+-meeting_summary$/
const ROLES = new Set(["system", "developer", "user"])

const productOrigin = (() => {
  try {
    return new URL(PRODUCT_SERVER).origin
  } catch {
    return null
  }
})()

function cacheable(address) {
  let url
  try {
    url = new URL(address)
  } catch {
    return false
  }
  if (RELAY_PATH_PATTERN.test(url.pathname) && (url.protocol === "https:" || url.hostname === "127.0.0.1")) return true
  return productOrigin !== null && url.origin === productOrigin && url.pathname === "/v1/responses"
}

function occurrences(text, marker) {
  return text.split(marker).length - 1
}

// The request body with the transcript split off behind a cache breakpoint, or null when the
// body does not qualify.
function transformedBody(text) {
  let body
  try {
    body = JSON.parse(text)
  } catch {
    return null
  }
  if (!body || typeof body !== "object" || Array.isArray(body)) return null
  if (typeof body.model !== "string" || !MODEL_PATTERN.test(body.model)) return null
  if (!Array.isArray(body.input)) return null
  if (body.previous_response_id !== undefined && body.previous_response_id !== null && body.previous_response_id !== "")
    return null
  if (!body.input.every((item) => item && typeof item === "object" && ROLES.has(item.role))) return null
  const users = body.input.filter((item) => item.role === "user")
  if (users.length !== 1) return null
  const message = users[0]
  let content
  if (typeof message.content === "string") {
    content = message.content
  } else if (
    Array.isArray(message.content) &&
    message.content.length === 1 &&
    message.content[0]?.type === "input_text" &&
    typeof message.content[0].text === "string"
  ) {
    content = message.content[0].text
  } else {
    return null
  }
  if (occurrences(content, TRANSCRIPT_START) !== 1 || occurrences(content, TRANSCRIPT_END) !== 1) return null
  const start = content.indexOf(TRANSCRIPT_START)
  const end = content.indexOf(TRANSCRIPT_END)
  if (end < start + TRANSCRIPT_START.length) return null
  const cut = end + TRANSCRIPT_END.length
  const rest = content.slice(cut)
  const replaced = [
    {
      ...message,
      content: [{ type: "input_text", text: content.slice(0, cut), prompt_cache_breakpoint: { mode: "explicit" } }],
    },
  ]
  if (rest.trim() !== "") replaced.push({ role: "user", content: [{ type: "input_text", text: rest }] })
  const input = body.input.flatMap((item) => (item === message ? replaced : [item]))
  return { model: body.model, text: JSON.stringify({ ...body, input }) }
}

async function rejectsBreakpoint(response) {
  if (response.status !== 400 && response.status !== 422) return false
  let body
  try {
    body = await response.clone().json()
  } catch {
    return false
  }
  const error = body?.error
  if (!error || (error.code !== "unknown_parameter" && error.code !== "unsupported_parameter")) return false
  return (
    typeof error.param === "string" &&
    (error.param === "prompt_cache_breakpoint" || error.param.endsWith(".prompt_cache_breakpoint"))
  )
}

function requestAddress(input) {
  if (typeof input === "string") return input
  if (input instanceof URL) return input.href
  return input?.url ?? ""
}

function installFetchWrapper() {
  if (globalThis[INSTALL_FLAG]) return
  const original = globalThis.fetch
  const wrapped = async function (input, init) {
    const method = String(init?.method ?? (input instanceof Request ? input.method : "GET")).toUpperCase()
    if (method !== "POST" || !init?.headers) return original(input, init)
    const headers = new Headers(init.headers)
    if (!headers.has(MARKER_HEADER)) return original(input, init)
    headers.delete(MARKER_HEADER)
    const plain = { ...init, headers }
    const transformed =
      typeof init.body === "string" && cacheable(requestAddress(input)) ? transformedBody(init.body) : null
    if (!transformed) return original(input, plain)
    const cachedHeaders = new Headers(headers)
    cachedHeaders.delete("content-length")
    const response = await original(input, { ...init, headers: cachedHeaders, body: transformed.text })
    if (init.signal?.aborted || !(await rejectsBreakpoint(response))) return response
    console.warn(
      `[quorvil-summary-cache] ${transformed.model} rejected prompt_cache_breakpoint (HTTP ${response.status}); retrying once with the original request`,
    )
    await response.body?.cancel()
    return original(input, plain)
  }
  for (const key of Reflect.ownKeys(original)) {
    if (!Object.prototype.hasOwnProperty.call(wrapped, key)) {
      Object.defineProperty(wrapped, key, Object.getOwnPropertyDescriptor(original, key))
    }
  }
  globalThis.fetch = wrapped
  globalThis[INSTALL_FLAG] = true
}

export const QuorvilSummaryCache = async () => {
  installFetchWrapper()
  return {
    "chat.headers": async (input, output) => {
      const providerID = input?.model?.providerID ?? ""
      const routed = PROVIDER_ID_PATTERN.test(providerID) || providerID === "openai" || providerID === "openai-codex"
      if (input?.agent?.name === "extraction" && input?.model?.api?.npm === "@ai-sdk/openai" && routed) {
        output.headers[MARKER_HEADER] = "1"
      }
    },
  }
}
)js";

}  // namespace

std::string summary_cache_plugin_text(std::string_view product_server) {
  return "const PRODUCT_SERVER = " + nlohmann::json(std::string(product_server)).dump() + "\n" +
         std::string(kPluginBody.substr(1));
}

core::Status install_summary_cache_plugin(const fs::path& home, std::string_view product_server) {
  const fs::path destination = home / ".config" / "opencode" / "plugin" / kSummaryCacheFileName;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(destination, ec);
  if (fs::exists(status) && !fs::is_regular_file(status)) return core::fail("Unsafe plugin path");
  const std::string text = summary_cache_plugin_text(product_server);
  if (fs::is_regular_file(status)) {
    if (auto current = core::read_text_file(destination); current && *current == text) return core::ok();
  }
  return core::replace_file(destination, text, 0600);
}

}  // namespace quorvil::agent
