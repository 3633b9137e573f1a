#include "publish/commands.hpp"
#include "publish/git_suivi.hpp"
#include "shell/core/command.hpp"

namespace velmora {

void register_git_commands(CommandTable& table) {
  table.add(command<arg::Text>("book_has_git", RunKind::main, {"bookPath"},
                               [](std::string book) -> Result<bool> { return book_has_git(book); }));
  // `allowedRepository`: the repository out of the book, as the author was shown it, that
  // the author agreed to have read; a history kept anywhere else out of the book is refused.
  table.add(command<arg::Text, arg::Text, arg::OptionalText>(
      "sync_git_suivi", RunKind::main, {"bookPath", "livrePath", "allowedRepository"},
      [](std::string book, std::string manuscript, std::optional<std::string> allowed) -> Result<Json> {
        auto rows = sync_git_suivi(book, manuscript, GitSuiviOptions{.allowed_outside_repository = std::move(allowed)});
        if (!rows) return std::move(rows).take_error();
        Json list = Json::array();
        for (const auto& row : *rows) list.push_back(to_json(row));
        return list;
      }));
}

}  // namespace velmora
