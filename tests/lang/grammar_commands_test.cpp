/*
 * Runs the grammar commands through CommandHarness by name, with JSON arguments. The first test
 * shows which checker a language picks, using a missing Grammalecte program and a local HTTP
 * server that answers every request with an empty JSON object. The second needs grammalecte-cli
 * installed and checks the fields of a real issue.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/command_harness.hpp"
#include "support/local_http_server.hpp"

namespace velmora {
namespace {

using testing::CommandHarness;
using testing::HttpTestRequest;
using testing::HttpTestResponse;
using testing::LocalHttpServer;

TEST(GrammarCommands, LanguageChoosesTheEngine) {
  LocalHttpServer server([](const HttpTestRequest&) { return HttpTestResponse{200, "application/json", "{}"}; });
  CommandHarness h;
  const std::string missing_program = "/nonexistent/grammalecte-cli";
  const std::string grammalecte_error =
      "Impossible de lancer Grammalecte (" + missing_program + "). Installez le paquet grammalecte-cli.";
  struct Case {
    const char* lang;
    bool grammalecte;
  };
  // Grammalecte takes the empty language and any language starting with "fr" in either case, such
  // as "FR-ca" or "fra". Anything else, "f" included, goes to the server at languagetoolUrl.
  // Counting requests after each case shows the French languages never reach the server.
  const Case cases[] = {{"", true}, {"FR-ca", true}, {"fra", true}, {"fr", true}, {"de", false}, {"en", false}, {"f", false}};
  std::size_t requests = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    auto reply = h.call("check_grammar", Json{{"content", "Une phrase."}, {"lang", c.lang}, {"cliPath", missing_program},
                                              {"languagetoolUrl", server.base_url()}});
    if (c.grammalecte) {
      ASSERT_TRUE(reply.is_error());
      EXPECT_EQ(reply.error, grammalecte_error);
    } else {
      ASSERT_FALSE(reply.is_error()) << reply.error;
      // An empty object from the server comes back as no issues.
      EXPECT_EQ(reply.value, Json::array());
      ++requests;
    }
    EXPECT_EQ(server.requests().size(), requests);
  }

  // check_french_grammar takes no language and goes to Grammalecte directly.
  auto french = h.call("check_french_grammar", Json{{"content", "Une phrase."}, {"cliPath", missing_program}});
  ASSERT_TRUE(french.is_error());
  EXPECT_EQ(french.error, grammalecte_error);
  // Arguments are read in the table's order: a missing content is refused before anything runs.
  EXPECT_TRUE(h.call("check_grammar", Json{{"lang", "en"}}).is_error());
}

TEST(GrammarCommands, FrenchCheckWithTheRealProgram) {
  CommandHarness h;
  // A null cliPath is accepted and the installed program is run.
  auto reply = h.call("check_french_grammar", Json{{"content", "* Titre\nIls mange.\n"}, {"cliPath", nullptr}});
  ASSERT_FALSE(reply.is_error()) << reply.error;
  ASSERT_FALSE(reply.value.empty());
  std::vector<std::string> keys;
  for (const auto& [key, value] : reply.value[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"line", "column", "length", "message", "short_message", "replacements",
                                            "rule_id", "issue_type", "context"}));
  EXPECT_EQ(reply.value[0]["line"], 1);
}

}  // namespace
}  // namespace velmora
