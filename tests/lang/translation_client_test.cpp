/*
 * Tests the LibreTranslate client: joining addresses, taking error messages from bodies, building
 * /translate requests, reading translation and language answers, and telling an unreachable server
 * from one that answered badly. Most tests start a LocalHttpServer that returns a scripted
 * HttpTestResponse and records each request, so a test checks both what was sent and what the
 * client made of the reply. answer_of turns a result into one comparable string. The last test
 * makes the same calls through the command table with CommandHarness.
 */
#include "lang/translation_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "support/command_harness.hpp"
#include "support/local_http_server.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::HttpTestRequest;
using testing::HttpTestResponse;
using testing::LocalHttpServer;

// Gives the JSON of the texts on success, or "error: " followed by the message.
std::string answer_of(const Result<std::vector<std::string>>& result) {
  return result ? Json(*result).dump() : "error: " + result.error();
}

// A port where nothing listens: one a server had a moment ago.
int closed_port() {
  // The server is destroyed on return, so the port it held has no listener left.
  LocalHttpServer gone([](const HttpTestRequest&) { return HttpTestResponse{}; });
  return gone.port();
}

TEST(TranslationClient, AddressesAreNormalised) {
  struct Case {
    std::string base, path, expected;
  };
  // endpoint trims surrounding whitespace, including the ideographic space, and trailing slashes
  // from the base, then joins the path with one '/'. An empty base gives just "/translate".
  const Case cases[] = {
      {"http://h:5000", "translate", "http://h:5000/translate"},
      {"  http://h:5000/// \n", "languages", "http://h:5000/languages"},
      {"\xE3\x80\x80https://lt.example/api/\t", "translate", "https://lt.example/api/translate"},  // ideographic space
      {"", "translate", "/translate"},
  };
  for (const auto& c : cases) EXPECT_EQ(endpoint(c.base, c.path), c.expected) << c.base;
}

TEST(TranslationClient, ErrorMessageIsTheServersOwnWordsOrTheBodysStart) {
  // Both long bodies go past 300 characters: 406 ASCII bytes, and 301 two-byte "é". The cut at 300
  // characters is therefore 300 bytes for one and 600 for the other.
  const std::string long_page = "<html>" + std::string(400, 'x');
  std::string accents;
  for (int i = 0; i < 301; ++i) accents += "é";
  struct Case {
    std::string body, expected;
  };
  // Only a string "error" field is used, even when it is empty. Any other body, including a nested
  // error or an array, is cut to its first 300 characters, and invalid UTF-8 becomes U+FFFD.
  const Case cases[] = {
      {R"({"error":"Invalid request","code":400})", "Invalid request"},
      {R"({"error":""})", ""},
      {R"({"error":{"text":"nested"}})", R"({"error":{"text":"nested"}})"},
      {R"(["error"])", R"(["error"])"},
      {long_page, long_page.substr(0, 300)},
      {accents, accents.substr(0, 600)},  // characters, not bytes
      {"bad \xff byte", "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_message(c.body), c.expected) << c.body;
}

TEST(TranslationClient, RequestCarriesTheTextsAndOnlyAKeyThatIsNotBlank) {
  struct Case {
    std::string before_base, after_base;
    std::optional<std::string> api_key, format;
    std::string body;
  };
  // The body's keys come out in sorted order, and a null format becomes "text". api_key is sent
  // only when it holds a non-blank character, and then unchanged, with its spaces.
  const Case cases[] = {
      {"", "", std::nullopt, std::nullopt, R"({"format":"text","q":["Un chat.","Deux"],"source":"fr","target":"en"})"},
      {"  ", "/// ", "", "html", R"({"format":"html","q":["Un chat.","Deux"],"source":"fr","target":"en"})"},
      {"", "/", " \t ", std::nullopt, R"({"format":"text","q":["Un chat.","Deux"],"source":"fr","target":"en"})"},
      {"", "", " clé ", std::nullopt,
       R"({"api_key":" clé ","format":"text","q":["Un chat.","Deux"],"source":"fr","target":"en"})"},
  };
  for (const auto& c : cases) {
    LocalHttpServer server([](const HttpTestRequest& r) {
      return HttpTestResponse{r.target == "/translate" ? 200 : 404, "application/json",
                              R"({"translatedText":["A cat.","Two"]})"};
    });
    // Padding and slashes around the server's address must be removed before "/translate" is
    // added.
    TranslateCall call{c.before_base + server.base_url() + c.after_base, c.api_key, "fr", "en", {"Un chat.", "Deux"}, c.format};
    EXPECT_EQ(answer_of(translate_texts(call)), R"(["A cat.","Two"])") << c.body;
    // Each call sends exactly one request.
    ASSERT_EQ(server.requests().size(), 1u);
    const HttpTestRequest sent = server.requests().front();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/translate");
    EXPECT_EQ(sent.headers.at("content-type"), "application/json");
    EXPECT_EQ(sent.body, c.body);
  }
}

TEST(TranslationClient, AnswersAreReadOrRefused) {
  const std::string html = "<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head><body>" +
                           std::string(400, '.') + "</body></html>";
  struct Case {
    std::string name;
    HttpTestResponse response;
    std::vector<std::string> q;
    std::string answer;
  };
  // The number of translations must equal the number of texts: a single string counts as one, and
  // null counts as none. Type errors name the path and the JSON type. A status that is not a
  // success gives its standard reason phrase, if any, followed by the server's error or the first
  // 300 characters of the body.
  const Case cases[] = {
      {"one text for one", {200, "application/json", R"({"translatedText":"Bonjour"})"}, {"Hello"}, R"(["Bonjour"])"},
      {"a list, other keys ignored",
       {200, "application/json", R"({"detectedLanguage":{"language":"en"},"translatedText":["a","b"]})"},
       {"x", "y"},
       R"(["a","b"])"},
      {"one text for two",
       {200, "application/json", R"({"translatedText":"Bonjour"})"},
       {"Hello", "Bye"},
       "error: LibreTranslate a renvoyé 1 traductions pour 2 textes."},
      {"a list too long",
       {200, "application/json", R"({"translatedText":["a","b","c"]})"},
       {"x", "y"},
       "error: LibreTranslate a renvoyé 3 traductions pour 2 textes."},
      {"no usable value", {200, "application/json", R"({"translatedText":null})"}, {"x"},
       "error: LibreTranslate a renvoyé 0 traductions pour 1 textes."},
      {"an element that is not a text is never an empty translation",
       {200, "application/json", R"({"translatedText":["a",3,null]})"},
       {"x", "y", "z"},
       "error: Réponse /translate invalide : translatedText[1]: invalid type: integer `3`, expected a string"},
      {"missing translatedText", {200, "application/json", R"({"translation":"a"})"}, {"x"},
       "error: Réponse /translate invalide : missing field `translatedText`"},
      {"not an object", {200, "application/json", R"(["a"])"}, {"x"},
       "error: Réponse /translate invalide : invalid type: sequence, expected an object"},
      {"400 with the server's error",
       {400, "application/json", R"({"error":"Invalid request"})"},
       {"x"},
       "error: LibreTranslate a répondu 400 Bad Request : Invalid request"},
      {"502 with an HTML page", {502, "text/html", html}, {"x"},
       "error: LibreTranslate a répondu 502 Bad Gateway : " + html.substr(0, 300)},
      {"a status without a standard phrase", {599, "text/plain", "odd"}, {"x"},
       "error: LibreTranslate a répondu 599 : odd"},
  };
  for (const auto& c : cases) {
    LocalHttpServer server([&](const HttpTestRequest&) { return c.response; });
    EXPECT_EQ(answer_of(translate_texts({server.base_url(), std::nullopt, "en", "fr", c.q, std::nullopt})), c.answer)
        << c.name;
  }

  // A body that is not JSON must give the invalid-answer prefix, not the JSON library's own
  // exception text.
  LocalHttpServer garbled([](const HttpTestRequest&) { return HttpTestResponse{200, "text/html", "<html>"}; });
  const std::string garbled_answer =
      answer_of(translate_texts({garbled.base_url(), std::nullopt, "en", "fr", {"x"}, std::nullopt}));
  EXPECT_EQ(garbled_answer.rfind("error: Réponse /translate invalide : ", 0), 0u) << garbled_answer;
  EXPECT_EQ(garbled_answer.find("[json.exception"), std::string::npos) << garbled_answer;
}

TEST(TranslationClient, NothingToTranslateSendsNothing) {
  // With no texts, the answer is an empty list and no request is made; the address has no
  // listener, so a request would have failed.
  EXPECT_EQ(answer_of(translate_texts(
                {"http://127.0.0.1:" + std::to_string(closed_port()), std::nullopt, "fr", "en", {}, std::nullopt})),
            "[]");
}

TEST(TranslationClient, AServerThatDoesNotAnswerIsUnreachable) {
  // The message quotes the URL as given, spaces and trailing slash included.
  const std::string down = "  http://127.0.0.1:" + std::to_string(closed_port()) + "/ ";
  struct Case {
    std::string name, url;
    TranslationTimeouts for_translate, for_languages;  // each call is held to its own limit
  };
  LocalHttpServer slow([](const HttpTestRequest&) {
    // The last field delays the reply by 1.5 s, well past the 150 ms limit.
    return HttpTestResponse{200, "application/json", R"({"translatedText":"late"})", 1500ms};
  });
  // Each endpoint gets the short limit only in its own field and 60 s in the other, so a call that
  // read the wrong field would wait out the delay and succeed.
  const Case cases[] = {
      {"nothing listens", down, {}, {}},
      {"malformed address", "ht!tp://", {}, {}},
      {"not a web address", "file:///etc/hostname", {}, {}},
      {"too slow", slow.base_url(), {.translate = 150ms, .languages = 60s}, {.translate = 60s, .languages = 150ms}},
  };
  for (const auto& c : cases) {
    const std::string prefix = "LibreTranslate injoignable (" + c.url + ") : ";
    auto translated = translate_texts({c.url, std::nullopt, "fr", "en", {"x"}, std::nullopt}, c.for_translate);
    ASSERT_FALSE(translated) << c.name;
    EXPECT_EQ(translated.error().rfind(prefix, 0), 0u) << translated.error();
    // Something must follow the prefix: the transport's reason.
    EXPECT_GT(translated.error().size(), prefix.size()) << c.name;
    auto languages = list_languages(c.url, c.for_languages);
    ASSERT_FALSE(languages) << c.name;
    EXPECT_EQ(languages.error().rfind(prefix, 0), 0u) << languages.error();
  }
}

// A server that sends its status and then breaks the body off: the server did answer, so the
// error is the transport's text alone.
TEST(TranslationClient, ABodyBrokenOffIsNotCalledUnreachable) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The address is zeroed, so the port is 0 and the system picks a free one; getsockname then
  // reads the port it chose.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::thread server([listener] {
    const int client = ::accept(listener, nullptr, nullptr);
    char buffer[4096];
    (void)::recv(client, buffer, sizeof buffer, 0);
    // Content-Length promises 100 bytes, but only five follow before the socket closes.
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"tra";
    (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(client);
  });
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  auto languages = list_languages(url);
  // The thread is joined before the listener is closed, so it has finished with both sockets.
  server.join();
  ::close(listener);
  ASSERT_FALSE(languages);
  EXPECT_FALSE(languages.error().empty());
  EXPECT_EQ(languages.error().find("LibreTranslate"), std::string::npos) << languages.error();
}

TEST(TranslationClient, LanguagesAreReadWithTheirTargets) {
  LocalHttpServer server([](const HttpTestRequest& r) {
    return HttpTestResponse{r.target == "/languages" ? 200 : 404, "application/json",
                            R"([{"targets":["fr","ja"],"name":"English","code":"en","flag":1},)"
                            R"({"code":"fr","name":"French"},{"code":"ja","name":"Japanese","targets":null}])"};
  });
  // Extra slashes after the base are dropped before "/languages".
  auto languages = list_languages(server.base_url() + "//");
  ASSERT_TRUE(languages) << languages.error();
  // Each language keeps only code, name and targets; missing or null targets become an empty list,
  // and unknown fields such as flag are dropped.
  EXPECT_EQ(languages->dump(), R"([{"code":"en","name":"English","targets":["fr","ja"]},)"
                               R"({"code":"fr","name":"French","targets":[]},)"
                               R"({"code":"ja","name":"Japanese","targets":[]}])");
  EXPECT_EQ(server.requests().at(0).method, "GET");
  EXPECT_EQ(server.requests().at(0).target, "/languages");
}

TEST(TranslationClient, LanguageListsThatCannotBeReadAreRefused) {
  struct Case {
    HttpTestResponse response;
    std::string error;
  };
  // Errors name the element's index and the field at fault; a status that is not a success gives
  // the same message as translate does.
  const Case cases[] = {
      {{200, "application/json", R"({"languages":[]})"},
       "Réponse /languages invalide : invalid type: map, expected a sequence"},
      {{200, "application/json", R"([{"code":"en"}])"}, "Réponse /languages invalide : element 0: missing field `name`"},
      {{200, "application/json", R"([{"code":"en","name":"English"},{"code":7,"name":"x"}])"},
       "Réponse /languages invalide : element 1: code: invalid type: integer `7`, expected a string"},
      {{200, "application/json", R"([{"code":"en","name":"English","targets":["fr",2]}])"},
       "Réponse /languages invalide : element 0: targets: invalid type: integer `2`, expected a string"},
      {{404, "text/html", "<h1>Not Found</h1>"}, "LibreTranslate a répondu 404 Not Found : <h1>Not Found</h1>"},
      {{403, "application/json", R"({"error":"Visit the site to get an API key"})"},
       "LibreTranslate a répondu 403 Forbidden : Visit the site to get an API key"},
  };
  for (const auto& c : cases) {
    LocalHttpServer server([&](const HttpTestRequest&) { return c.response; });
    auto languages = list_languages(server.base_url());
    ASSERT_FALSE(languages) << c.error;
    EXPECT_EQ(languages.error(), c.error);
  }
}

TEST(TranslationClientCommands, AnswerThePageThroughTheTable) {
  LocalHttpServer server([](const HttpTestRequest& r) {
    if (r.target == "/languages") return HttpTestResponse{200, "application/json", R"([{"code":"fr","name":"French"}])"};
    return HttpTestResponse{200, "application/json", R"({"translatedText":["Le chat"]})"};
  });
  testing::CommandHarness h;
  // The command's arguments use their own names: apiKey becomes api_key in the body, and a null
  // format becomes "text".
  const Reply translated = h.call("libretranslate_translate", Json{{"url", server.base_url()},
                                                                   {"apiKey", "k"},
                                                                   {"source", "en"},
                                                                   {"target", "fr"},
                                                                   {"q", {"The cat"}},
                                                                   {"format", nullptr}});
  ASSERT_FALSE(translated.is_error()) << translated.error;
  EXPECT_EQ(translated.value, Json({"Le chat"}));
  EXPECT_EQ(server.requests().at(0).body,
            R"({"api_key":"k","format":"text","q":["The cat"],"source":"en","target":"fr"})");

  const Reply languages = h.call("libretranslate_languages", Json{{"url", server.base_url()}});
  ASSERT_FALSE(languages.is_error()) << languages.error;
  EXPECT_EQ(languages.value.dump(), R"([{"code":"fr","name":"French","targets":[]}])");

  // A missing required argument is refused with a message naming the key and the command.
  const Reply refused = h.call("libretranslate_translate", Json{{"url", server.base_url()}, {"source", "en"}});
  ASSERT_TRUE(refused.is_error());
  EXPECT_EQ(refused.error,
            "invalid args `target` for command `libretranslate_translate`: command libretranslate_translate missing "
            "required key target");
}

}  // namespace
}  // namespace velmora
