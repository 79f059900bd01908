/*
 * Makes the two web contexts on demand and answers the requests their pages send. make() picks the
 * storage, then registers one handler for the application's page scheme and one for each private
 * scheme. Both handlers turn an answer into a stream, a status and headers, and hand the response
 * to WebKit. They work through raw pointers into the ShellSetup and the WebContexts object, so
 * both must stay in place while a context can still ask.
 */
#include "shell/gtk/gtk_web_context.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "core/log.h"
#include "shell/assets.h"
#include "shell/bridge/bridge.h"
#include "shell/engine_scavenger.h"

namespace quorvil::shell {
namespace {

constexpr std::string_view kGtkWebContextLog = "quorvil::shell::gtk";

// Fails the load itself instead of sending an HTTP error status. WebKit keeps its own copy of the
// error, so it is freed here.
void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Answers a request of an application page from the asset table.
void serve_page_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* setup = static_cast<const ShellSetup*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string_view url = uri ? uri : "";
  // A URL that is not one of the application's pages gets the same answer as a set-up without an
  // asset table.
  if (!is_own_page(url) || !setup->assets) {
    return finish_with_error(request, fmt::format("no such page: {}", url));
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // A missing method is treated as GET.
  if (method && std::string_view(method) != "GET" && std::string_view(method) != "HEAD") {
    return finish_with_error(request, "only GET requests are served");
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = serve_asset(*setup->assets, path ? path : "/");
  if (!served) {
    core::log::error(kGtkWebContextLog, "could not serve an application file", {{"url", std::string(url)}, {"error", served.error().message}});
    return finish_with_error(request, served.error().message);
  }
  // The GBytes points into this heap vector without copying it, and deletes the vector when its
  // last reference goes. WebKit may read the stream after this function has returned, so a local
  // vector would not do.
  auto* bytes = new std::vector<std::uint8_t>(std::move(served->bytes));
  GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                            [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kPageOrigin).c_str());
  // An asset without a policy gets no such header at all, rather than a blank one.
  if (!served->content_security_policy.empty()) {
    soup_message_headers_append(headers, "Content-Security-Policy", served->content_security_policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop only the local references; the request and the response hold the ones they still
  // need.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

// Borrowed pointers, into m_setup.private_schemes and to m_label_of. The list of schemes must not
// be changed once a context exists, as that could move its elements.
struct PrivateSchemeSource {
  const PrivateScheme* scheme;
  const WebContexts::LabelOf* label_of;
};

// Only 200 and 404 have a phrase; any other status, such as 403, is told by its number.
const char* reason_phrase(int status) { return status == 200 ? "OK" : status == 404 ? "Not Found" : ""; }

// Answers a request under a private scheme with what its answer says, told the asking window.
void serve_private_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* source = static_cast<const PrivateSchemeSource*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  // A request without a view is asked with an empty label.
  SchemeRequest asked{view ? (*source->label_of)(view) : std::string(), method ? method : "GET", uri ? uri : ""};
  SchemeResponse answer = source->scheme->answer(asked);
  auto* bytes = new std::string(std::move(answer.body));
  GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), reason_phrase(answer.status));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    // The type is set on the response as well as in the headers. The comparison is exact, so an
    // answer has to spell the name this way for its type to be set here.
    if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(response, value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

}  // namespace

// Keeps a reference to `setup`, not a copy, so the caller's object must outlive this one.
WebContexts::WebContexts(const ShellSetup& setup, LabelOf label_of) : m_setup(setup), m_label_of(std::move(label_of)) {}

WebContexts::~WebContexts() {
  if (m_persistent) g_object_unref(m_persistent);
  if (m_ephemeral) g_object_unref(m_ephemeral);
}

WebKitWebContext* WebContexts::context(bool incognito) {
  // A reference to the member itself, so the assignment below fills it and later calls return the
  // same context.
  WebKitWebContext*& slot = incognito ? m_ephemeral : m_persistent;
  if (!slot) slot = make(incognito);
  return slot;
}

WebKitWebContext* WebContexts::make(bool incognito) {
  WebKitWebsiteDataManager* data = nullptr;
  // Without a data folder the ordinary context keeps nothing on disk either, but it remains
  // separate from the incognito one.
  if (incognito || !m_setup.data_dir) {
    data = webkit_website_data_manager_new_ephemeral();
  } else {
    std::string data_dir = m_setup.data_dir->string();
    // The cache folder defaults to one inside the data folder: /home/me/app gives
    // /home/me/app/cache.
    std::string cache_dir = m_setup.cache_dir.value_or(*m_setup.data_dir / "cache").string();
    data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                           cache_dir.c_str(), nullptr);
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  std::error_code ec;
  // The error code overload does not throw: if the program's path cannot be read, the context is
  // made without an extension folder. The folder has to be set before the context starts a web
  // process.
  if (auto program = std::filesystem::read_symlink("/proc/self/exe", ec); !ec) {
    if (auto folder = web_extension_folder(program.parent_path())) {
      webkit_web_context_set_web_extensions_directory(context, folder->c_str());
    }
  }
  std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_page_request,
                                         const_cast<ShellSetup*>(&m_setup), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Marked secure so that WebKit does not treat these pages as insecure content, and CORS-enabled
  // so that cross-origin requests to the scheme are possible.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  // Iterates by reference because the address of each element is kept. The context owns the
  // PrivateSchemeSource made for it and deletes it through the last argument.
  for (const PrivateScheme& private_scheme : m_setup.private_schemes) {
    webkit_web_context_register_uri_scheme(
        context, private_scheme.name.c_str(), serve_private_request,
        new PrivateSchemeSource{&private_scheme, &m_label_of},
        [](gpointer data) { delete static_cast<PrivateSchemeSource*>(data); });
  }
  return context;
}

}  // namespace quorvil::shell
