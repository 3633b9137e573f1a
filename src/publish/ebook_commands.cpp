#include <exception>

#include "publish/commands.hpp"
#include "publish/compile_cancels.hpp"
#include "publish/ebook.hpp"
#include "shell/core/command.hpp"

namespace velmora {

void register_ebook_commands(CommandTable& table) {
  table.add(command<arg::Text, arg::Text, arg::OptionalText, arg::OptionalText, arg::OptionalText>(
                "compile_ebook", RunKind::pool, {"bookPath", "livrePath", "coverImage", "bibliography", "language"},
                [](std::string book, std::string manuscript, std::optional<std::string> cover,
                   std::optional<std::string> bibliography, std::optional<std::string> language) -> Result<Json> {
                  // A compilation that breaks down still answers, in the words the export
                  // view shows for an interrupted one.
                  const auto cancel = compile_cancels().started(book);
                  try {
                    auto compiled = compile_ebook(book, manuscript, cover, bibliography, language, {.cancel = cancel});
                    compile_cancels().finished(book, cancel);
                    if (!compiled) return std::move(compiled).take_error();
                    return to_json(*compiled);
                  } catch (const std::exception& e) {
                    compile_cancels().finished(book, cancel);
                    return make_error(std::string("Compilation interrompue: ") + e.what());
                  }
                })
                .waits_on_children());
  // The export view's "Annuler", and the book closing: pandoc and what it started end, and
  // the compilation answers that it was cancelled. True when a compilation of the book ran.
  table.add(command<arg::Text>("cancel_compile_ebook", RunKind::main, {"bookPath"},
                               [](std::string book) -> Result<Json> { return Json(compile_cancels().cancel(book)); }));
  table.add(command<arg::Text>("get_ebook_cover", RunKind::main, {"bookPath"}, [](std::string book) -> Result<Json> {
    auto cover = get_stored_cover(book);
    return cover ? Json(*cover) : Json(nullptr);
  }));
  // The export view tells the author why a cover would be left out of the EPUB.
  table.add(command<arg::Text, arg::Text>("check_ebook_cover", RunKind::main, {"bookPath", "coverPath"},
                                          [](std::string book, std::string cover) -> Result<Json> {
                                            auto problem = cover_problem(book, cover);
                                            return problem ? Json(*problem) : Json(nullptr);
                                          }));
  table.add(command<arg::Text, arg::Text>("set_ebook_cover", RunKind::main, {"bookPath", "coverPath"},
                                          [](std::string book, std::string cover) { return save_cover_path(book, cover); }));
}

}  // namespace velmora
