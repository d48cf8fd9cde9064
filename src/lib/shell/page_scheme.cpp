/*
 * Serves the embedded page assets on the custom page scheme. Each request path is looked up among
 * the embedded assets, decompressed and returned with its content type and status 200. Only the
 * document path also carries the Content-Security-Policy header. register_page_scheme gives the
 * handler a heap PageDocument, and the context frees it through the destroy callback.
 */
#include "shell/page_scheme.h"

#include <libsoup/soup.h>

#include "assets/page_assets.h"

namespace quillfern::shell {
namespace {

struct PageDocument {
  std::string path;
  std::string policy;
};

void serve_page_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto* document = static_cast<const PageDocument*>(data);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  const assets::PageAsset* asset = assets::find_page_asset(path);
  // A path that is not an embedded asset fails the request with a GIO not-found error instead of
  // sending a 404 response.
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not part of the page", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const std::string body = assets::decompress(*asset);
  // g_bytes_new copies the body, so the stream keeps its data after the local string goes away.
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  const std::string content_type(asset->content_type);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // Only the document itself carries the policy; scripts and other assets are served without the
  // header.
  if (path == document->path) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", document->policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Drops this function's references once the request has been finished with the response.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, std::string document, std::string policy) {
  webkit_web_context_register_uri_scheme(context, page_scheme, serve_page_asset,
                                         new PageDocument{std::move(document), std::move(policy)},
                                         [](gpointer data) { delete static_cast<PageDocument*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_scheme);
}

}  // namespace quillfern::shell
