#include "util/http.hpp"

#include <gtest/gtest.h>

#include "support/local_http_server.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::HttpTestRequest;
using testing::HttpTestResponse;
using testing::LocalHttpServer;

TEST(Http, PostsAFormAndReadsTheAnswerWhateverItsStatus) {
  LocalHttpServer server([](const HttpTestRequest& r) {
    return HttpTestResponse{r.target == "/v2/check" ? 200 : 404, "application/json", "{\"echo\":\"" + r.body + "\"}"};
  });
  HttpRequest request{.method = "POST", .url = server.base_url() + "/v2/check",
                      .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                      .body = form_encode({{"text", "Héllo & co"}, {"language", "en-US"}})};
  auto [response, error] = http_exchange(request);
  ASSERT_FALSE(error) << error->message;
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "{\"echo\":\"text=H%C3%A9llo+%26+co&language=en-US\"}");
  EXPECT_EQ(server.requests().at(0).headers.at("content-type"), "application/x-www-form-urlencoded");

  auto [missing, missing_error] = http_exchange({.url = server.base_url() + "/other"});
  ASSERT_FALSE(missing_error);
  EXPECT_EQ(missing.status, 404);
}

TEST(Http, FailuresAreTold) {
  LocalHttpServer slow([](const HttpTestRequest&) { return HttpTestResponse{200, "text/plain", "late", 800ms}; });
  auto [late, late_error] = http_exchange({.url = slow.base_url(), .total_timeout = 200ms});
  ASSERT_TRUE(late_error);
  EXPECT_EQ(late_error->kind, HttpFailure::timeout);

  int closed_port;
  {
    LocalHttpServer gone([](const HttpTestRequest&) { return HttpTestResponse{}; });
    closed_port = gone.port();
  }
  auto [none, none_error] = http_exchange({.url = "http://127.0.0.1:" + std::to_string(closed_port) + "/"});
  ASSERT_TRUE(none_error);
  EXPECT_EQ(none_error->kind, HttpFailure::connect);
}

}  // namespace
}  // namespace velmora
