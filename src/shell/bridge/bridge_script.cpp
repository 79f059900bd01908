/*
 * Builds the JavaScript text that links a page to the shell: the bridge itself, and the short
 * scripts that later call into it. In the page, invoke takes two ids, files one entry under both
 * and posts the request as JSON; the reply script then settles that entry by id. With callback 8
 * and error 9, a reply to 9 rejects the promise and drops both ids, so a second answer finds
 * nothing. Event handlers draw ids from the same counter, which skips ids in use in either map.
 * listen files its handler before posting the request and takes it out again if that request
 * fails.
 */
#include "shell/bridge/bridge_script.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json.h"

namespace quorvil::shell {
namespace {

// Placeholders are replaced by JSON string literals, which are valid JavaScript.
constexpr std::string_view kTemplate = R"JS((function () {
  "use strict";
  if (window.__QUORVIL_IPC__) return;
  var KEY = @KEY@;
  var META = Object.freeze({ windowLabel: @WINDOW@, webviewLabel: @WEBVIEW@, os: "linux" });
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.@HANDLER@;
  var pending = new Map();
  var handlers = new Map();
  var counter = crypto.getRandomValues(new Uint32Array(1))[0] >>> 2;

  function nextId() {
    do { counter = (counter + 1) >>> 0; } while (counter === 0 || pending.has(counter) || handlers.has(counter));
    return counter;
  }

  function toBase64(bytes) {
    var text = "";
    for (var i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

  function invoke(cmd, args, options) {
    return new Promise(function (resolve, reject) {
      if (!channel) { reject("The native bridge is not available"); return; }
      var callback = nextId();
      var error = nextId();
      var entry = { resolve: resolve, reject: reject, callback: callback, error: error };
      pending.set(callback, entry);
      pending.set(error, entry);
      var message = { cmd: String(cmd), callback: callback, error: error, invokeKey: KEY,
                      headers: (options && options.headers) || {} };
      if (args instanceof ArrayBuffer) message.payloadBytes = toBase64(new Uint8Array(args));
      else if (ArrayBuffer.isView(args)) message.payloadBytes = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
      else message.payload = args === undefined ? {} : args;
      try {
        channel.postMessage(JSON.stringify(message));
      } catch (e) {
        pending.delete(callback);
        pending.delete(error);
        reject(String(e));
      }
    });
  }

  function reply(id, value) {
    var entry = pending.get(id);
    if (!entry) return;
    pending.delete(entry.callback);
    pending.delete(entry.error);
    if (id === entry.callback) entry.resolve(value); else entry.reject(value);
  }

  function dispatchEvent(event, payload) {
    handlers.forEach(function (handler) {
      if (handler.event !== event) return;
      try { handler.fn(payload); } catch (e) { console.error(e); }
    });
  }

  function listen(event, fn) {
    var id = nextId();
    handlers.set(id, { event: String(event), fn: fn });
    return invoke("plugin:event|listen", { event: String(event), handler: id }).then(function () {
      return function unlisten() {
        if (handlers.delete(id)) invoke("plugin:event|unlisten", { event: String(event), eventId: id }).catch(function () {});
      };
    }, function (e) { handlers.delete(id); throw e; });
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event: String(event), payload: payload === undefined ? null : payload });
  }

  // Links meant for a new window, or clicked with Control or Shift, open in the system's
  // handler instead of the web view.
  window.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var link = e.target && e.target.closest ? e.target.closest("a[href]") : null;
    if (!link) return;
    var url;
    try { url = new URL(link.href, document.baseURI); } catch (_) { return; }
    if (["http:", "https:", "mailto:", "tel:"].indexOf(url.protocol) < 0) return;
    if (link.target !== "_blank" && !e.ctrlKey && !e.shiftKey) return;
    e.preventDefault();
    invoke("plugin:opener|open_url", { url: url.href }).catch(function (err) { console.error(err); });
  });

  Object.defineProperty(window, "__QUORVIL_IPC__", {
    value: Object.freeze({ invoke: invoke, listen: listen, emit: emit, metadata: META,
                           __reply: reply, __event: dispatchEvent }),
    writable: false, configurable: false, enumerable: false
  });
})();
)JS";

// The result carries its own quotes and escapes, so a"b becomes "a\"b". That is why the
// placeholders stand unquoted in the template and why a label cannot end its literal early.
std::string js_string(std::string_view text) { return core::to_compact_json(core::Json(std::string(text))); }

// Changes the text in place by plain search. The template's JavaScript is full of braces, which
// fmt would read as replacement fields.
void replace(std::string& text, std::string_view placeholder, std::string_view value) {
  // The search resumes behind the inserted value, so a value that contains its own placeholder is
  // not expanded again and the loop ends.
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

}  // namespace

// A second run of the result in the same window stops at the script's first check, so the key and
// labels of the first run stay in force.
std::string bridge_script(std::string_view invoke_key, std::string_view window_label, std::string_view webview_label) {
  std::string script(kTemplate);
  // Inserted bare, unlike the three below, because it is a property name:
  // messageHandlers.quorvilIpc. Quotes here would make the whole script a syntax error.
  replace(script, "@HANDLER@", kBridgeHandlerName);
  replace(script, "@KEY@", js_string(invoke_key));
  replace(script, "@WINDOW@", js_string(window_label));
  replace(script, "@WEBVIEW@", js_string(webview_label));
  return script;
}

// `json` goes in as it is, so it must be one complete JSON value; empty text would leave a broken
// argument list. An id that is no longer pending is ignored by the page, and the leading check
// makes the script do nothing where the bridge is absent.
std::string bridge_reply_script(std::uint32_t id, std::string_view json) {
  return fmt::format("window.__QUORVIL_IPC__ && window.__QUORVIL_IPC__.__reply({}, {});", id, json);
}

// Only the name is quoted here; the payload must already be JSON. The page compares names exactly
// and catches what a handler throws, so the remaining handlers still run.
std::string bridge_event_script(std::string_view event, std::string_view payload_json) {
  return fmt::format("window.__QUORVIL_IPC__ && window.__QUORVIL_IPC__.__event({}, {});", js_string(event),
                     payload_json);
}

}  // namespace quorvil::shell
