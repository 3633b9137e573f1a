/*
 * Exercises http_exchange against LocalHttpServer instances on loopback. A form POST and a 404
 * both come back as responses, while a slow answer and a closed port come back as failures of
 * distinct kinds. Only http addresses are fetched, whether directly or through a redirect.
 */
#include "util/http.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include "support/local_http_server.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::HttpTestRequest;
using testing::HttpTestResponse;
using testing::LocalHttpServer;

TEST(Http, PostsAFormAndReadsTheAnswerWhateverItsStatus) {
  LocalHttpServer server([](const HttpTestRequest& r) {
    // Answers 200 only on /v2/check and 404 elsewhere, echoing the received body so the test sees
    // exactly what form_encode sent.
    return HttpTestResponse{r.target == "/v2/check" ? 200 : 404, "application/json", "{\"echo\":\"" + r.body + "\"}"};
  });
  HttpRequest request{.method = "POST", .url = server.base_url() + "/v2/check",
                      .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                      .body = form_encode({{"text", "Héllo & co"}, {"language", "en-US"}})};
  auto [response, error] = http_exchange(request);
  ASSERT_FALSE(error) << error->message;
  EXPECT_EQ(response.status, 200);
  // Form encoding turns the space into +, & into %26 and é into its two UTF-8 bytes, %C3%A9.
  EXPECT_EQ(response.body, "{\"echo\":\"text=H%C3%A9llo+%26+co&language=en-US\"}");
  EXPECT_EQ(server.requests().at(0).headers.at("content-type"), "application/x-www-form-urlencoded");

  auto [missing, missing_error] = http_exchange({.url = server.base_url() + "/other"});
  ASSERT_FALSE(missing_error);
  // A 404 arrives as a status with no error, because only failures to complete the exchange are
  // errors.
  EXPECT_EQ(missing.status, 404);
}

TEST(Http, FailuresAreTold) {
  LocalHttpServer slow([](const HttpTestRequest&) { return HttpTestResponse{200, "text/plain", "late", 800ms}; });
  // The 200 ms total limit ends the exchange well before the 800 ms delay elapses.
  auto [late, late_error] = http_exchange({.url = slow.base_url(), .total_timeout = 200ms});
  ASSERT_TRUE(late_error);
  EXPECT_EQ(late_error->kind, HttpFailure::timeout);

  int closed_port;
  {
    LocalHttpServer gone([](const HttpTestRequest&) { return HttpTestResponse{}; });
    // The server is destroyed at the end of this block, so nothing listens on closed_port
    // afterwards.
    closed_port = gone.port();
  }
  auto [none, none_error] = http_exchange({.url = "http://127.0.0.1:" + std::to_string(closed_port) + "/"});
  ASSERT_TRUE(none_error);
  EXPECT_EQ(none_error->kind, HttpFailure::connect);
}

// Addresses come from settings the author types: only web addresses are followed, and a
// redirect to anything else is not taken either.
TEST(Http, OnlyWebAddressesAreFollowedEvenThroughRedirects) {
  // A listener no one accepts from: a connection attempt would wait in its queue.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string other_port = std::to_string(ntohs(address.sin_port));

  LocalHttpServer server([&](const HttpTestRequest& r) {
    if (r.target == "/fichier") return HttpTestResponse{.status = 302, .location = "file:///etc/hostname"};
    if (r.target == "/ftp") return HttpTestResponse{.status = 302, .location = "ftp://127.0.0.1:" + other_port + "/x"};
    // A relative Location is taken against the same server, so /ailleurs ends at /arrivee and its
    // body.
    if (r.target == "/ailleurs") return HttpTestResponse{.status = 301, .location = "/arrivee"};
    return HttpTestResponse{200, "text/plain", "arrivé"};
  });
  auto [moved, moved_error] = http_exchange({.url = server.base_url() + "/ailleurs"});
  ASSERT_FALSE(moved_error) << moved_error->message;
  EXPECT_EQ(moved.body, "arrivé");

  for (const std::string& url : {std::string("file:///etc/hostname"), "ftp://127.0.0.1:" + other_port + "/x",
                                 "dict://127.0.0.1:" + other_port + "/d", "gopher://127.0.0.1:" + other_port + "/",
                                 server.base_url() + "/fichier", server.base_url() + "/ftp"}) {
    auto [response, error] = http_exchange({.url = url, .connect_timeout = 500ms, .total_timeout = 1s});
    ASSERT_TRUE(error) << url;
    EXPECT_EQ(error->kind, HttpFailure::connect) << url << ": " << error->message;
    EXPECT_EQ(response.body, "") << url;
  }
  pollfd waiting{listener, POLLIN, 0};
  // The listener never accepts, so any attempt to reach it would wait in its queue and make poll
  // report it readable. A result of 0 means none of the other schemes opened a connection.
  EXPECT_EQ(::poll(&waiting, 1, 0), 0) << "a connection was attempted with another protocol";
  ::close(listener);
}

}  // namespace
}  // namespace velmora
