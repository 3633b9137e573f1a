/*
 * Resolves plugin command names against a fixed table of seven granted commands, and checks URLs
 * against glob patterns. A name must match a table entry exactly, including case; glob_match backs
 * the scope check.
 */
#include "shell/desktop/grants.hpp"

#include <array>
#include <utility>

namespace velmora {
namespace {

// Matches `text` against a pattern where '*' is any run of characters (including none).
bool glob_match(std::string_view pattern, std::string_view text) {
  // A greedy matcher that backtracks to the latest star: on a mismatch, the star takes one more
  // character and matching resumes just after it. For "a*c" against "abc", 'a' matches and the
  // star is recorded. Then 'c' fails on 'b', so the star absorbs 'b' and 'c' matches. Only '*' is
  // special.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match the empty remainder, so "a*" accepts "a".
  return p == pattern.size();
}

}  // namespace

std::optional<PluginCommand> granted_plugin_command(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, PluginCommand>, 7> granted{{
      {"plugin:dialog|open", PluginCommand::dialog_open},
      {"plugin:dialog|save", PluginCommand::dialog_save},
      {"plugin:dialog|message", PluginCommand::dialog_message},
      {"plugin:dialog|ask", PluginCommand::dialog_ask},
      {"plugin:opener|open_url", PluginCommand::opener_open_url},
      {"plugin:opener|open_path", PluginCommand::opener_open_path},
      {"plugin:opener|reveal_item_in_dir", PluginCommand::opener_reveal_item},
  }};
  for (const auto& [known, command] : granted) {
    if (name == known) return command;
  }
  return std::nullopt;
}

std::string not_allowed_by_acl_text(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

// An empty pattern list matches no URL.
bool url_in_scope(std::string_view url, const std::vector<std::string>& patterns) {
  for (const auto& pattern : patterns) {
    if (glob_match(pattern, url)) return true;
  }
  return false;
}

}  // namespace velmora
