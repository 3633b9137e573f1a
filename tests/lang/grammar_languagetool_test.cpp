/*
 * Tests the LanguageTool grammar path from language code to reported issue. Language codes are
 * normalised and rules are sorted into French issue kinds. A JSON answer becomes issues placed on
 * document lines and columns through the Prose built from the document. check_languagetool_grammar
 * posts the prose to a server and turns HTTP, parse and connection failures into French error
 * strings. Server tests start a LocalHttpServer whose handler returns a fixed response, then read
 * back the requests it recorded.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lang/languagetool.hpp"
#include "support/local_http_server.hpp"

namespace velmora {
namespace {

using testing::HttpTestRequest;
using testing::HttpTestResponse;
using testing::LocalHttpServer;
using ::testing::EndsWith;
using ::testing::StartsWith;

TEST(LanguageTool, LanguageCodes) {
  // Each pair is the code given and the code expected to be sent. Bare "EN", "pt" and "de" gain a
  // region, "en-GB" is lower-cased, "es" passes unchanged, and a leading blank or an empty code is
  // kept as it is rather than trimmed.
  const std::pair<const char*, const char*> codes[] = {
      {"EN", "en-US"}, {"en-GB", "en-gb"}, {"pt", "pt-PT"}, {"de", "de-DE"}, {"DE", "de-DE"},
      {"es", "es"},    {" en", " en"},     {"", ""},
  };
  for (const auto& [lang, sent] : codes) EXPECT_EQ(languagetool_lang(lang), sent) << lang;
}

TEST(LanguageTool, ClassifiesRules) {
  struct Case {
    LtRule rule;
    const char* expected;
  };
  // Each LtRule is id, issue type, category id. The pairs show that the category can outweigh the
  // issue type: "REDUNDANCY" gives "style" under type "grammar", and "GRAMMAR" gives "grammaire"
  // under type "misspellings".
  const Case cases[] = {
      {{"R", "Misspelling", ""}, "orthographe"},   {{"R", "", "TYPOS"}, "orthographe"},
      {{"R", "grammar", "REDUNDANCY"}, "style"},   {{"R", "misspellings", "GRAMMAR"}, "grammaire"},
      {{"R", "whitespace", ""}, "style"},          {{"R", "locale-violation", ""}, "style"},
      {{"R", "", "TYPOGRAPHY"}, "style"},          {{"R", "grammar", "CASING"}, "grammaire"},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_lt(c.rule), c.expected) << c.rule.issue_type << "/" << c.rule.category_id;
}

TEST(LanguageTool, MatchesLandOnDocumentLines) {
  // Prose line 0 is document line 1 without its footnote; prose line 1 is document line 3.
  const std::string document = "* Title\n😀 He go [fn:1]\n\nIt are fine.\n";
  const Prose prose = build_prose_plain(document);
  ASSERT_EQ(prose.text, "😀 He go \nIt are fine.");
  const std::string answer = R"({"software": {}, "matches": [
    {"message": "Use goes.", "shortMessage": "", "offset": 6, "length": 2,
     "replacements": [{"value": ""}, {"value": "a"}, {"value": "b"}, {"value": "c"}, {"value": "d"}, {"value": "e"}, {"value": "f"}],
     "rule": {"id": "HE_VERB_AGR", "issueType": "grammar", "category": {"id": "GRAMMAR"}}},
    {"message": "At the line break", "offset": 9, "length": 1},
    {"message": "Use is.", "shortMessage": "Agreement", "offset": 13, "length": 3,
     "rule": {"id": "R2", "issueType": "misspelling"}},
    {"message": "Past the end", "offset": 500, "length": 4}
  ]})";
  auto issues = issues_from_languagetool_answer(answer, prose);
  ASSERT_TRUE(issues.ok()) << issues.error();
  const Json json = issues_to_json(*issues);
  ASSERT_EQ(json.size(), 4u);
  // The empty replacement is dropped and only the next five are kept. The empty shortMessage falls
  // back to the message. The context is the whole raw document line, footnote included.
  EXPECT_EQ(json[0].dump(),
            R"({"line":1,"column":6,"length":2,"message":"Use goes.","short_message":"Use goes.",)"
            R"("replacements":["a","b","c","d","e"],"rule_id":"HE_VERB_AGR","issue_type":"grammaire",)"
            R"("context":"😀 He go [fn:1]"})");
  // The "\n" after line 0 is the end of its kept prose, before the removed footnote.
  EXPECT_EQ(json[1]["line"], 1);
  EXPECT_EQ(json[1]["column"], 9);
  EXPECT_EQ(json[1]["length"], 1);
  EXPECT_EQ(json[2]["line"], 3);
  EXPECT_EQ(json[2]["column"], 3);
  EXPECT_EQ(json[2]["length"], 3);
  EXPECT_EQ(json[2]["short_message"], "Agreement");
  EXPECT_EQ(json[2]["issue_type"], "orthographe");
  EXPECT_EQ(json[3]["line"], 3);  // clamped onto the last line, not dropped
  EXPECT_EQ(json[3]["column"], 12);
}

// An object without "matches" means no issues. Every invalid body below fails with one message
// prefix: an empty body, non-JSON, a match without offset, a negative length, null matches, a null
// category, a non-string replacement value, and a top-level array.
TEST(LanguageTool, AnswerShapes) {
  const Prose prose = build_prose_plain("Some text.");
  auto no_matches = issues_from_languagetool_answer(R"({"software": {"name": "x"}})", prose);
  ASSERT_TRUE(no_matches.ok());
  EXPECT_TRUE(no_matches->empty());
  const std::vector<std::string> invalid = {
      "", "<html>", R"({"matches": [{"length": 1}]})", R"({"matches": [{"offset": 1, "length": -1}]})",
      R"({"matches": null})", R"({"matches": [{"offset": 1, "length": 1, "rule": {"category": null}}]})",
      R"({"matches": [{"offset": 1, "length": 1, "replacements": [{"value": 2}]}]})", R"([])",
  };
  for (const auto& body : invalid) {
    auto issues = issues_from_languagetool_answer(body, prose);
    ASSERT_FALSE(issues.ok()) << body;
    EXPECT_THAT(issues.error(), StartsWith("Réponse LanguageTool invalide : ")) << body;
  }
}

TEST(LanguageTool, SendsTheProseToTheServer) {
  LocalHttpServer server([](const HttpTestRequest&) {
    return HttpTestResponse{200, "application/json", R"({"matches": [{"offset": 0, "length": 1}]})"};
  });
  // The address carries blanks and trailing slashes, yet the target is exactly "/v2/check". The
  // body holds only the prose "à b", with "#+TITLE" dropped, its UTF-8 bytes percent-encoded and
  // the space sent as "+".
  auto issues = check_languagetool_grammar("#+TITLE: x\nà b\n", "EN", "  " + server.base_url() + "//  ");
  ASSERT_TRUE(issues.ok()) << issues.error();
  EXPECT_EQ(issues->size(), 1u);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v2/check");
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].body, "language=en-US&text=%C3%A0+b");

  // Per this expectation "-._~" stay literal while "*", "&", "=" and "+" are percent-encoded, so
  // they cannot break the form fields.
  auto encoded = check_languagetool_grammar("a-b.c_d~e a*b&c=d+e", "pt", server.base_url());
  ASSERT_TRUE(encoded.ok()) << encoded.error();
  EXPECT_EQ(server.requests().at(1).body, "language=pt-PT&text=a-b.c_d~e+a%2Ab%26c%3Dd%2Be");

  // Nothing to check: nothing sent.
  auto empty = check_languagetool_grammar("* Title only\n", "en", server.base_url());
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  // The count stays at two from the earlier calls, which shows the heading-only document made no
  // request.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(LanguageTool, ServerFailures) {
  // "é" is two bytes, so the body is 1 000 characters but 1 001 bytes.
  const std::string long_body = std::string(299, 'x') + "é" + std::string(700, 'y');  // 1 000 characters
  LocalHttpServer server([&](const HttpTestRequest& request) {
    // A truncated JSON array under status 200 exercises the parse-failure path rather than the
    // HTTP-status path.
    if (request.body.find("broken") != std::string::npos) return HttpTestResponse{200, "application/json", "{\"matches\": ["};
    return HttpTestResponse{500, "text/plain", long_body};
  });
  auto failed = check_languagetool_grammar("Some text.", "en", server.base_url());
  ASSERT_FALSE(failed.ok());
  // The reason phrase is added to the code. The body is cut after 300 characters, so "é" is kept
  // whole rather than split between its bytes.
  EXPECT_EQ(failed.error(), "LanguageTool a répondu 500 Internal Server Error : " + std::string(299, 'x') + "é");

  auto broken = check_languagetool_grammar("A broken answer.", "en", server.base_url());
  ASSERT_FALSE(broken.ok());
  EXPECT_THAT(broken.error(), StartsWith("Réponse LanguageTool invalide : "));

  // A port nobody listens on: taken from the system, then released.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  // Blanks and slashes surround the address. The error message quotes it exactly as given,
  // untrimmed.
  const std::string base = " http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "// ";
  auto unreachable = check_languagetool_grammar("Some text.", "de", base);
  ASSERT_FALSE(unreachable.ok());
  EXPECT_THAT(unreachable.error(), StartsWith("LanguageTool injoignable (" + base + ") : "));
  EXPECT_THAT(unreachable.error(), EndsWith(". Démarrez un serveur LanguageTool à cette adresse, ou changez-la dans Paramètres."));
  // A non-HTTP scheme fails with the same "injoignable" message as a refused connection.
  auto not_web = check_languagetool_grammar("Some text.", "fr", "file:///etc");
  ASSERT_FALSE(not_web.ok());
  EXPECT_THAT(not_web.error(), StartsWith("LanguageTool injoignable (file:///etc) : "));
  EXPECT_EQ(status_with_reason(418), "418 I'm a teapot");

  // No address, or a blank one: the default server on this machine (not running here).
  for (const std::optional<std::string>& none : {std::optional<std::string>(), std::optional<std::string>("  ")}) {
    auto fallback = check_languagetool_grammar("Some text.", "en", none);
    ASSERT_FALSE(fallback.ok());
    EXPECT_THAT(fallback.error(), StartsWith("LanguageTool injoignable (http://localhost:8010) : "));
  }
}

}  // namespace
}  // namespace velmora
