#pragma once
// The one HTTP client of the back end (libcurl), with a time-out for connecting and one for
// the whole exchange.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace velmora {

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{60'000};
};

struct HttpResponse {
  long status = 0;  // also set on a failed exchange when the status line had arrived, else 0
  std::string content_type;
  std::string body;
};

enum class HttpFailure { connect, timeout, other };

struct HttpError {
  HttpFailure kind = HttpFailure::other;
  std::string message;  // libcurl's description of what went wrong
};

// Sends the request and returns the answer whatever its status; only a failure to exchange
// (no connection, time-out, bad address) is an error. Only http and https are spoken, also
// when a server redirects; any other scheme fails as a connection that could not be made.
std::pair<HttpResponse, std::optional<HttpError>> http_exchange(const HttpRequest& request);

// Percent-encodes for an application/x-www-form-urlencoded body.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace velmora
