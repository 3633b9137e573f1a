/*
 * Checks three access rules of the desktop shell. granted_plugin_command accepts a fixed list of
 * plugin commands. url_in_scope matches a URL against wildcard patterns. judge_navigation decides
 * what becomes of a navigation from its URI, whether it asks for a new window and whether it came
 * from a link. The scope below is shared by the URL and navigation tests.
 */
#include <gtest/gtest.h>

#include "shell/desktop/grants.hpp"
#include "shell/desktop/navigation_policy.hpp"

namespace velmora {
namespace {

const std::vector<std::string> scope = {"mailto:*", "tel:*", "http://*", "https://*"};

TEST(Grants, OnlyTheFrontEndsPluginCommandsAreGranted) {
  for (const char* name : {"plugin:dialog|open", "plugin:dialog|save", "plugin:dialog|message", "plugin:dialog|ask",
                           "plugin:opener|open_url", "plugin:opener|open_path", "plugin:opener|reveal_item_in_dir"}) {
    EXPECT_TRUE(granted_plugin_command(name).has_value()) << name;
  }
  // Matching is exact and case-sensitive: a trailing space, a capital letter, an extra segment or
  // a missing "plugin:" prefix is enough to refuse.
  for (const char* name : {"plugin:window|set_title", "plugin:dialog|open ", "plugin:Dialog|open", "plugin:fs|read_file",
                           "plugin:opener|open_url|x", "plugin:", "dialog|open"}) {
    EXPECT_FALSE(granted_plugin_command(name).has_value()) << name;
  }
  EXPECT_EQ(not_allowed_by_acl_text("plugin:window|set_title"), "Command plugin:window|set_title not allowed by ACL");
}

TEST(Grants, OpenerUrlScope) {
  for (const char* url : {"https://example.org/a?b=c", "http://127.0.0.1:8080/", "mailto:author@example.org",
                          "tel:+33123456789", "https://"}) {
    EXPECT_TRUE(url_in_scope(url, scope)) << url;
  }
  for (const char* url : {"file:///etc/passwd", "ftp://example.org", "HTTPS://example.org", "javascript:alert(1)",
                          " https://example.org", "velmora://app/index.html", "smb://share", ""}) {
    EXPECT_FALSE(url_in_scope(url, scope)) << url;
  }
  // Matching must try more than the first place the star could end. In "abcbc" against "a*bc" the
  // star has to take "bc", and "abcb" fails because it does not end in "bc".
  EXPECT_TRUE(url_in_scope("a-b-c", {"a*c"}));
  EXPECT_TRUE(url_in_scope("abcbc", {"a*bc"}));
  EXPECT_FALSE(url_in_scope("abcb", {"a*bc"}));
}

TEST(NavigationPolicy, TheApplicationPageIsNeverReplaced) {
  struct Case {
    const char* uri;
    bool new_window;
    bool link;
    NavigationVerdict verdict;
  } cases[] = {
      {"velmora://app/index.html", false, false, NavigationVerdict::allow},
      {"velmora://app/other", false, true, NavigationVerdict::allow},
      {"about:blank", false, false, NavigationVerdict::allow},
      {"data:text/html,<p>frame</p>", false, false, NavigationVerdict::allow},
      // A plain link to the web opens in the desktop's browser; the page stays.
      {"https://example.org/", false, true, NavigationVerdict::hand_to_opener},
      {"mailto:a@example.org", false, true, NavigationVerdict::hand_to_opener},
      // Not clicked by the author (a script, a redirect): nowhere.
      {"https://example.org/", false, false, NavigationVerdict::ignore},
      // A dropped file, a file link, another scheme: never.
      {"file:///home/a/livre.org", false, false, NavigationVerdict::ignore},
      {"file:///home/a/livre.org", false, true, NavigationVerdict::ignore},
      {"velmora-file://localhost/home/a/cover.png", false, true, NavigationVerdict::ignore},
      {"velmora://elsewhere/index.html", false, true, NavigationVerdict::ignore},
      {"blob:https://example.org/x", false, false, NavigationVerdict::ignore},
      // New windows never open inside the application.
      {"https://example.org/", true, true, NavigationVerdict::hand_to_opener},
      {"https://example.org/", true, false, NavigationVerdict::ignore},
      {"velmora://app/index.html", true, true, NavigationVerdict::ignore},
      {"about:blank", true, true, NavigationVerdict::ignore},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judge_navigation({c.uri, c.new_window, c.link}, scope), c.verdict)
        << c.uri << " new_window=" << c.new_window << " link=" << c.link;
  }
}

}  // namespace
}  // namespace velmora
