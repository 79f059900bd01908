/*
 * Checks one posted JSON message step by step and routes it by command name. A message without
 * both numeric ids is dropped, as there is nowhere to send an answer; later refusals go to the
 * error id. Names with the plugin prefix pass the permission check and run in the shell, while
 * other names go to the application's handler with a responder it may call later. The bridge holds
 * references to the shell and the setup, so both must outlive it.
 */
#include "shell/bridge/bridge.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include <atomic>
#include <memory>

#include "core/base64.h"
#include "core/log.h"
#include "shell/permissions.h"

namespace quorvil::shell {
namespace {

constexpr std::string_view kTarget = "quorvil::shell::bridge";
constexpr std::string_view kPluginPrefix = "plugin:";

std::string error_json(std::string_view message) { return core::to_lenient_json(core::Json(std::string(message))); }

// Accepts only a JSON integer from 0 to 4294967295; -1, 1.0 and 4294967296 all give nothing.
std::optional<std::uint32_t> id_field(const core::Json& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_number_unsigned()) return std::nullopt;
  auto value = it->get<std::uint64_t>();
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Sizes are compared first because CRYPTO_memcmp reads the same count from both sides; its running
// time does not depend on where the bytes differ. An empty expected key matches nothing, so a
// setup without a key refuses every request.
bool same_key(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size() || expected.empty()) return false;
  return CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

}  // namespace

bool is_own_page(std::string_view url) {
  if (!url.starts_with(kPageOrigin)) return false;
  const std::string_view rest = url.substr(kPageOrigin.size());
  return rest.empty() || rest.starts_with('/');
}

Bridge::Bridge(Shell& shell, const ShellSetup& setup, Hooks hooks)
    : m_shell(shell), m_setup(setup), m_hooks(std::move(hooks)) {}

void Bridge::handle(const BridgeCall& call, std::string_view text, const BridgeAnswer& answer) {
  auto parsed = core::parse_json(text);
  if (!parsed || !parsed->is_object()) {
    core::log::warn(kTarget, "ignored a bridge message that is not a JSON object", {{"window", call.window_label}});
    return;
  }
  const core::Json& message = *parsed;
  auto callback = id_field(message, "callback");
  auto error = id_field(message, "error");
  if (!callback || !error) {
    core::log::warn(kTarget, "ignored a bridge message without its callback ids", {{"window", call.window_label}});
    return;
  }
  auto reject = [&](std::string_view why) { answer(*error, error_json(why)); };

  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return reject("the request names no command");
  const std::string& name = cmd->get_ref<const std::string&>();

  // The key first: it tells the application's own front end from anything else.
  auto key = message.find("invokeKey");
  if (key == message.end() || !key->is_string() || !same_key(key->get_ref<const std::string&>(), m_setup.invoke_key)) {
    core::log::warn(kTarget, "refused a request without this run's invoke key",
                    {{"window", call.window_label}, {"command", name}});
    return reject(fmt::format("Command {} refused: the request does not carry this application's invoke key", name));
  }
  bool local = is_own_page(call.page_url);

  if (std::string_view(name).starts_with(kPluginPrefix)) {
    CallSite site{call.window_label, call.webview_label, local, call.page_url};
    // Without a permission set every plugin command is refused. Whether the page is local is only
    // an input here; the rules decide what that means.
    if (!m_setup.permissions || !resolve_access(*m_setup.permissions, name, site)) return reject(acl_refusal(name));
    core::Json args = core::Json::object();
    // A payload that is not an object is replaced by an empty one, so the operations can look up
    // keys without checking the type first.
    if (auto payload = message.find("payload"); payload != message.end() && payload->is_object()) args = *payload;
    // Branches off before run_operation because its answer may come later from another thread, not
    // as a returned result.
    if (name == "plugin:opener|reveal_item_in_dir") return reveal_item(args, *callback, *error, answer);
    auto result = run_operation(call, name, args);
    if (!result) return reject(result.error().message);
    return answer(*callback, core::to_lenient_json(*result));
  }

  if (!local) return reject(fmt::format("Command {} refused: only the application's own pages may call it", name));

  InvokeRequest request;
  request.window_label = call.window_label;
  request.webview_label = call.webview_label;
  request.command = name;
  request.callback_id = *callback;
  request.error_id = *error;
  request.page_url = call.page_url;
  // Byte payloads win over `payload` when both are present, and undecodable text rejects the call
  // instead of falling back.
  if (auto bytes = message.find("payloadBytes"); bytes != message.end()) {
    if (!bytes->is_string()) return reject("the request's byte payload is not Base64 text");
    auto decoded = core::base64_decode(bytes->get_ref<const std::string&>());
    if (!decoded) return reject("the request's byte payload is not Base64 text");
    request.payload = std::move(*decoded);
  } else if (auto payload = message.find("payload"); payload != message.end()) {
    request.payload = *payload;
  } else {
    request.payload = core::Json::object();
  }
  if (auto headers = message.find("headers"); headers != message.end() && headers->is_object()) {
    for (const auto& [header, value] : headers->items()) {
      if (value.is_string()) request.headers.emplace_back(header, value.get<std::string>());
    }
  }

  std::uint32_t ok_id = *callback;
  std::uint32_t error_id = *error;
  auto responded = std::make_shared<std::atomic<bool>>(false);
  // Captures copies only, since the handler may keep the responder after this call has returned.
  // The shared atomic flag lets the first reply through and drops later ones, even from competing
  // threads.
  InvokeResponder respond = [answer, ok_id, error_id, responded](InvokeReply reply) {
    if (responded->exchange(true)) return;
    answer(reply.ok ? ok_id : error_id, std::move(reply.json));
  };
  bool handled = m_setup.on_invoke && m_setup.on_invoke(std::move(request), respond);
  // Also covers a setup without a handler. If the handler already replied and then returned false,
  // the flag swallows this second answer.
  if (!handled) respond(InvokeReply{false, error_json(fmt::format("Command {} not found", name))});
}

}  // namespace quorvil::shell
