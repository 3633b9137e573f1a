/*
 * Sends one HTTP request through a new libcurl easy handle and collects the whole answer in
 * memory; also form-encodes fields for a POST body. Global libcurl setup runs once per process
 * before any handle is made, and each exchange frees its own handle and header list on every
 * return path.
 */
#include "util/http.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace velmora {
namespace {

// curl_global_init is not thread-safe, so call_once runs it a single time even when several
// threads start exchanges at once.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Write callback: returning fewer bytes than offered would make libcurl abort the transfer with a
// write error.
size_t collect_body(char* data, size_t size, size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

}  // namespace

std::pair<HttpResponse, std::optional<HttpError>> http_exchange(const HttpRequest& request) {
  init_curl_once();
  HttpResponse response;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return {response, HttpError{HttpFailure::other, "could not start an HTTP client"}};

  // Zeroed so that an empty first byte means libcurl wrote no description; it must outlive
  // curl_easy_perform.
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  // Stops libcurl from using signals to time out name resolution, which is required when other
  // threads run.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  // Only web addresses: a server address is typed by the author or stored in settings, and
  // libcurl would otherwise read "file:" paths or speak a dozen other protocols, redirects
  // included.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  // An empty string offers every encoding libcurl supports and has it decode the body before
  // collect_body sees it.
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &response.body);
  if (request.method == "POST") {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    // libcurl does not copy these bytes; request.body stays alive through curl_easy_perform
    // because the caller's request outlives this call.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
  }
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const auto& [name, value] : request.headers) {
    // Each append returns the list's new head, which the guard takes back so that the whole list
    // is freed on return.
    headers.reset(curl_slist_append(headers.release(), (name + ": " + value).c_str()));
  }
  // curl would otherwise send "Expect: 100-continue" for large bodies and wait a second.
  headers.reset(curl_slist_append(headers.release(), "Expect:"));
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

  const CURLcode code = curl_easy_perform(handle);
  if (code != CURLE_OK) {
    HttpError error;
    // An unsupported protocol, which is what a non-http scheme in the address or in a redirect
    // produces, counts as a connect failure.
    error.kind = code == CURLE_OPERATION_TIMEDOUT ? HttpFailure::timeout
                 : code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_UNSUPPORTED_PROTOCOL
                     ? HttpFailure::connect
                     : HttpFailure::other;
    error.message = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
    // A status that arrived before the failure tells a broken answer from no answer at all.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    return {response, error};
  }
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
  char* type = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) response.content_type = type;
  return {response, std::nullopt};
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const auto& [key, value] : fields) {
    if (!out.empty()) out += '&';
    for (const std::string* part : {&key, &value}) {
      for (unsigned char c : *part) {
        // ASCII only, whatever the process locale says a letter is.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
          out += static_cast<char>(c);
        } else if (c == ' ') {
          out += '+';
        } else {
          // Two hex digits, high nibble first: '&' (0x26) becomes %26, so {"a b","x&y"} encodes to
          // a+b=x%26y.
          out += '%';
          out += hex[c >> 4];
          out += hex[c & 15];
        }
      }
      if (part == &key) out += '=';
    }
  }
  return out;
}

}  // namespace velmora
