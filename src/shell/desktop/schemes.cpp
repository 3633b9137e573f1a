#include "shell/desktop/schemes.hpp"

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <memory>
#include <string>

#include "shell/core/worker_pool.hpp"
#include "shell/desktop/asset_table.hpp"
#include "shell/desktop/local_file_url.hpp"
#include "shell/desktop/navigation_policy.hpp"
#include "shell/desktop/transfer_store.hpp"
#include "util/image_probe.hpp"
#include "util/system_error.hpp"

namespace velmora {
namespace {

std::span<const PackedAsset> g_assets;
std::function<void(WebKitURISchemeRequest*)> g_serve_transfer;
ShownFile g_shown_file;
std::string g_page_policy;

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void finish_with_stream(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, const std::string& type,
                        bool cross_origin, const std::string& policy = {}) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // Setting headers replaces them all: the type goes in again or fetch() sees none.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  if (cross_origin) soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(app_origin).c_str());
  if (!policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void on_app_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (std::string_view(uri).substr(0, app_page_prefix.size()) != app_page_prefix) {
    return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "unknown application address");
  }
  const std::string_view raw_path = webkit_uri_scheme_request_get_path(request);
  if (raw_path.substr(0, transfer_path_prefix.size()) == transfer_path_prefix && g_serve_transfer) {
    return g_serve_transfer(request);
  }
  const auto path = percent_decode(raw_path);
  const PackedAsset* asset = path ? find_asset(g_assets, *path) : nullptr;
  if (asset == nullptr) return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "the front end was not packed");
  auto content = unpack_asset(*asset);
  if (!content) return finish_with_error(request, G_IO_ERROR_INVALID_DATA, content.error());

  auto* owned = new std::string(std::move(*content));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // Every page goes with the policy: the fallback page served for an unknown path as well.
  const std::string type = content_type_for(asset->key);
  const bool page = type.rfind("text/html", 0) == 0;
  finish_with_stream(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)), type, false,
                     page ? g_page_policy : std::string());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

struct PendingFile {
  WebKitURISchemeRequest* request;
  std::string path;  // as the page asked for it
  int fd = -1;       // what is served for it, opened on the worker
  gint64 length = 0;
  std::string type;
  std::string refusal;
};

// The type the content says, as the web view's decoders will read it; the name only when
// the content is none of the pictures we measure (our own cache entries always are).
std::string picture_type(int fd, const std::string& path) {
  char leading[image_signature_length];
  const ssize_t n = ::pread(fd, leading, sizeof leading, 0);
  const auto format = n > 0 ? image_format_of(std::string_view(leading, static_cast<std::size_t>(n))) : std::nullopt;
  if (!format) return content_type_for(path);
  switch (*format) {
    case ImageFormat::jpeg:
      return "image/jpeg";
    case ImageFormat::png:
      return "image/png";
    case ImageFormat::webp:
      return "image/webp";
    case ImageFormat::bmp:
      return "image/bmp";
    case ImageFormat::gif:
      return "image/gif";
    case ImageFormat::avif:
      return "image/avif";
    case ImageFormat::ico:
      return "image/x-icon";
  }
  return content_type_for(path);
}

// Decides what is served: the file streamed is the one that was checked, through the
// descriptor it was checked with, a regular file whose length is known, never a device or a
// pipe the page would read forever.
void decide_shown_file(PendingFile& pending) {
  try {
    if (!g_shown_file) {
      pending.refusal = "unknown local file";
      return;
    }
    auto shown = g_shown_file(pending.path);
    if (!shown) {
      pending.refusal = shown.error();
      return;
    }
    const int fd = shown->fd;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      pending.refusal = "Image illisible : ce n'est pas un fichier ordinaire";
      return;
    }
    pending.fd = fd;
    pending.length = static_cast<gint64>(info.st_size);
    pending.type = picture_type(fd, shown->path);
  } catch (const std::exception& failure) {
    pending.refusal = failure.what();
  }
}

// Back on the main thread: the file decided on is streamed, or the request refused.
gboolean on_shown_file_decided(gpointer data) {
  std::unique_ptr<PendingFile> pending(static_cast<PendingFile*>(data));
  if (!pending->refusal.empty()) {
    finish_with_error(pending->request, G_IO_ERROR_NOT_SUPPORTED, pending->refusal);
  } else {
    GInputStream* stream = g_unix_input_stream_new(pending->fd, TRUE);
    finish_with_stream(pending->request, stream, pending->length, pending->type, true);
    g_object_unref(stream);
  }
  g_object_unref(pending->request);
  return G_SOURCE_REMOVE;
}

// Deciding may wait for a turn to decode a large picture: these threads are the scheme's own,
// so that the streams the web view reads meanwhile never wait behind them.
// Never destroyed: closing the window does not wait for a decode under way.
WorkerPool& deciding_pool() {
  static WorkerPool& pool = *new WorkerPool(4);
  return pool;
}

// Files are streamed from disk, never read whole on the main thread. Which file is served is
// decided on a worker first: the page never receives a picture with more pixels than it may
// hold decoded, whichever view asked for it.
void on_file_request(WebKitURISchemeRequest* request, gpointer) {
  const auto path = local_file_path(webkit_uri_scheme_request_get_path(request));
  if (!path) return finish_with_error(request, G_IO_ERROR_INVALID_FILENAME, "not an absolute file path");
  auto* pending = new PendingFile{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), *path};
  deciding_pool().submit([pending] {
    decide_shown_file(*pending);
    g_main_context_invoke(nullptr, on_shown_file_decided, pending);
  });
}

}  // namespace

void register_schemes(WebKitWebContext* context, std::span<const PackedAsset> assets,
                      std::function<void(WebKitURISchemeRequest*)> serve_transfer, ShownFile shown_file,
                      std::string page_policy) {
  g_page_policy = std::move(page_policy);
  g_assets = assets;
  g_serve_transfer = std::move(serve_transfer);
  g_shown_file = std::move(shown_file);
  const std::string file_scheme(local_file_scheme);
  webkit_web_context_register_uri_scheme(context, app_scheme, on_app_request, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, file_scheme.c_str(), on_file_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, file_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, file_scheme.c_str());
}

}  // namespace velmora
