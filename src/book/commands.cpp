#include "book/commands.hpp"

#include <exception>

#include "book/book_creation.hpp"
#include "book/book_project.hpp"
#include "book/emacs.hpp"
#include "book/image_listing.hpp"
#include "book/thumbnails.hpp"
#include "book/writing_log.hpp"

namespace velmora {
namespace {

Result<Json> answer_book(Result<BookProject> book) {
  if (!book) return std::move(book).take_error();
  return to_json(*book);
}

// Decodes run on the bounded compute pool; a build that throws still answers, in our words.
Result<std::string> image_thumbnail(const std::filesystem::path& cache_dir, const std::string& path,
                                    std::uint32_t max_size) {
  if (cache_dir.empty()) return make_error("Dossier de cache de l'application introuvable.");
  try {
    return thumbnail_path(cache_dir / "thumbnails", path, max_size);
  } catch (const std::exception& e) {
    return make_error(std::string("Vignette interrompue : ") + e.what());
  }
}

}  // namespace

void register_book_commands(CommandTable& table, const AppEnvironment& environment) {
  table.add(command<arg::Text>("load_book", RunKind::main, {"path"},
                               [](std::string path) { return answer_book(load_book(path)); }));
  table.add(command<arg::Text, arg::Text>(
      "create_book", RunKind::main, {"parentDir", "bookName"},
      [](std::string parent_dir, std::string book_name) { return answer_book(create_book(parent_dir, book_name)); }));
  table.add(command<arg::Text>("list_images", RunKind::main, {"dir"}, list_images));
  table.add(command<arg::Text, arg::Text>("append_suivi_line", RunKind::main, {"path", "line"}, append_suivi_line));
  // Waits on emacsclient and watches a newly started Emacs for its first moment: off the main
  // thread, so the window keeps answering meanwhile.
  table.add(command<arg::Text>("open_in_emacs", RunKind::task, {"filePath"},
                               [](std::string file_path) { return open_in_emacs(file_path); }));
  table.add(command<arg::Text, arg::U32>("image_thumbnail", RunKind::pool, {"path", "maxSize"},
                                         [cache_dir = environment.cache_dir](std::string path, std::uint32_t max_size) {
                                           return image_thumbnail(cache_dir, path, max_size);
                                         }));
}

}  // namespace velmora
