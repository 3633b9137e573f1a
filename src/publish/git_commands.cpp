#include "publish/commands.hpp"
#include "publish/git_suivi.hpp"
#include "shell/core/command.hpp"

namespace velmora {

void register_git_commands(CommandTable& table) {
  table.add(command<arg::Text>("book_has_git", RunKind::main, {"bookPath"},
                               [](std::string book) -> Result<bool> { return book_has_git(book); }));
  table.add(command<arg::Text, arg::Text>("sync_git_suivi", RunKind::main, {"bookPath", "livrePath"},
                                          [](std::string book, std::string manuscript) -> Result<Json> {
                                            auto rows = sync_git_suivi(book, manuscript);
                                            if (!rows) return std::move(rows).take_error();
                                            Json list = Json::array();
                                            for (const auto& row : *rows) list.push_back(to_json(row));
                                            return list;
                                          }));
}

}  // namespace velmora
