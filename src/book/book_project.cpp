#include "book/book_project.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <vector>

#include "book/folders.hpp"
#include "util/confined_folder.hpp"
#include "util/file_io.hpp"
#include "util/repository_place.hpp"
#include "util/utf8.hpp"

namespace velmora {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 4> working_subfolders = {"assets", "build", "inspirations", "images"};

std::string path_text(const fs::path& path) { return to_valid_utf8(path.native()); }

bool has_prefix(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool has_suffix(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The first regular file (links followed), in ascending byte order, among the folder's
// entries whose names are `prefix`, any run of characters, then `suffix`. Names that are
// not valid UTF-8 are passed over: the page could not name them back to us.
std::optional<std::string> first_matching_file(const fs::path& folder, std::string_view prefix,
                                               std::string_view suffix) {
  std::vector<std::string> names = folder_entry_names(folder);
  std::erase_if(names, [&](const std::string& name) {
    return name.size() < prefix.size() + suffix.size() || !has_prefix(name, prefix) || !has_suffix(name, suffix) ||
           !is_valid_utf8(name);
  });
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    const fs::path candidate = folder / name;
    if (is_regular_file_at(candidate)) return path_text(candidate);
  }
  return std::nullopt;
}

Json optional_path(const std::optional<std::string>& path) { return path ? Json(*path) : Json(nullptr); }

// A book file the page will read as text. The error names the file: "stream did not contain
// valid UTF-8" alone leaves the author to guess which of the book's files is at fault.
// A missing starter (the glossary, the settings file) is created by the page when the book
// opens. A link in its place that leads nowhere would make that file appear wherever the link
// points, outside the book: such a book is refused before anything is made.
Result<void> check_starter_place(const fs::path& folder, std::string_view name) {
  const fs::path place = folder / name;
  struct stat entry {};
  if (::lstat(place.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) return {};
  struct stat target {};
  if (::stat(place.c_str(), &target) == 0) return {};
  std::error_code ec;
  const std::string leads_to = to_valid_utf8(fs::read_symlink(place, ec).native());
  return make_error(std::string(name) + " est un lien symbolique vers " + leads_to +
                    ", qui n'existe pas ; aucun fichier n'est créé à travers un lien.");
}

// The files the opening itself reads or writes besides the Org files: a pipe (or a device, a
// socket) in the place of one would never be read to its end, and the page would wait on it.
// Such a book is refused, naming the file, like one whose Org file is not text.
Result<void> check_not_special(const fs::path& folder, std::string_view name) {
  struct stat info {};
  if (::stat((folder / name).c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return {};
  return make_error("Lecture impossible de " + std::string(name) + ": " + std::string(not_a_regular_file_reason));
}

Result<void> check_readable_text(const std::string& path) {
  const std::string name = to_valid_utf8(fs::path(path).filename().native());
  auto content = read_file(path);
  if (!content) return make_error("Lecture impossible de " + name + ": " + content.error());
  if (!is_valid_utf8(*content)) return make_error("Lecture impossible de " + name + ": stream did not contain valid UTF-8");
  return {};
}

// The book's files (and its settings file) that are links leading out of the folder. The page
// writes `book_meta.org` at the folder's path as received joined with "/", so it is named the
// same way here.
std::vector<LinkOutOfBook> links_out_of(const std::string& path, const BookFiles& f) {
  std::vector<std::string> paths = {f.livre, f.intrigues, f.personnages, f.notes_intention, f.taches};
  for (const auto* optional : {&f.glossaire, &f.suivi, &f.frequence_mots, &f.occurrences_personnages, &f.intrigues_csv,
                               &f.bibliography, &f.suivi_git}) {
    if (*optional) paths.push_back(**optional);
  }
  paths.push_back(path + "/book_meta.org");
  std::vector<LinkOutOfBook> found;
  for (const std::string& file : paths) {
    if (auto target = link_out_of_folder(file)) {
      found.push_back({to_valid_utf8(fs::path(file).filename().native()), file, std::move(*target)});
    }
  }
  return found;
}

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The translations (i18n/*.org) that lead out of the book: the page reads them only once the
// author was told, in the same question as the book's own files. Each is named, also when the
// whole i18n/ folder is a link out.
void add_translations_out(const ConfinedFolder& book, const std::string& root, std::vector<LinkOutOfBook>& found) {
  std::vector<std::string> names = folder_entry_names(book.path() / "i18n");
  std::erase_if(names, [](const std::string& name) { return !has_suffix(name, ".org") || !is_valid_utf8(name); });
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string relative = "i18n/" + name;
    if (auto target = place_out_of_folder(book, relative)) {
      found.push_back({relative, root + "/" + relative, std::move(*target), "translation"});
    }
  }
}

// The book's repository when it lies outside the book: a `.git` that is a link out, a file
// naming another repository ("gitdir: /elsewhere/.git"), or one whose `commondir` does. Its
// history would be read into the book's files; the page names it in the opening question and
// hands the place back to the history commands with a yes, which compare it word for word with
// the place they find: the same lookup serves both, so the place named is the place read.
void add_repository_out(const fs::path& folder, const std::string& root, std::vector<LinkOutOfBook>& found) {
  if (auto target = repository_out_of_book(folder)) found.push_back({".git", root + "/.git", std::move(*target), "repository"});
}

// The picture folders' entries that lead out of the book (the moodboard draws them all), or the
// folder itself when it is a link out: one line then stands for everything in it.
void add_pictures_out(const ConfinedFolder& book, const std::string& root, std::vector<LinkOutOfBook>& found) {
  for (const std::string_view folder : {"inspirations", "images", "assets"}) {
    const std::string name(folder);
    if (auto target = place_out_of_folder(book, name)) {
      found.push_back({name, root + "/" + name, std::move(*target), "picture"});
      continue;
    }
    std::vector<std::string> entries = folder_entry_names(book.path() / name);
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries) {
      if (!is_valid_utf8(entry)) continue;
      const std::string relative = name + "/" + entry;
      if (auto target = link_out_of_folder(book, relative)) {
        found.push_back({relative, root + "/" + relative, std::move(*target), "picture"});
      }
    }
  }
}

}  // namespace

std::string book_name_from_path(std::string_view path) {
  // Components as the path reads them: repeated separators and "." steps add nothing.
  std::string_view last;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view component = path.substr(start, end - start);
    if (!component.empty() && component != ".") last = component;
    start = end + 1;
  }
  if (last.empty() || last == ".." || !is_valid_utf8(last)) return "livre";
  return std::string(last);
}

std::optional<std::string> find_optional(const fs::path& folder, std::string_view file_name) {
  const fs::path candidate = folder / file_name;
  if (!is_regular_file_at(candidate)) return std::nullopt;
  return path_text(candidate);
}

Result<BookProject> load_book(const std::string& path) {
  const fs::path folder(path);
  if (!is_folder_at(folder)) return make_error("Le chemin n'est pas un dossier.");

  for (const std::string_view required : {"livre.org", "intrigues.org", "personnages.org", "notes_intention.org"}) {
    if (!is_regular_file_at(folder / required)) return make_error(std::string(required) + " introuvable dans ce dossier.");
  }

  BookProject book;
  book.path = path;
  book.name = book_name_from_path(path);

  if (auto taches = find_optional(folder, "taches.org")) {
    book.files.taches = std::move(*taches);
  } else if (auto found = first_matching_file(folder, "taches", ".org")) {
    book.files.taches = std::move(*found);
  } else {
    return make_error("Fichier taches*.org introuvable.");
  }

  book.files.livre = path_text(folder / "livre.org");
  book.files.intrigues = path_text(folder / "intrigues.org");
  book.files.personnages = path_text(folder / "personnages.org");
  book.files.notes_intention = path_text(folder / "notes_intention.org");

  book.files.glossaire = find_optional(folder, "glossaire.org");
  book.files.suivi = find_optional(folder, "suivi_livre.csv");
  book.files.frequence_mots = find_optional(folder, "frequence_mots_top500.csv");
  book.files.occurrences_personnages = find_optional(folder, "occurrences_personnages.csv");
  book.files.intrigues_csv = find_optional(folder, "intrigues.csv");

  for (const std::string_view known : {"references.bib", "bibliographie.bib", "refs.bib"}) {
    if ((book.files.bibliography = find_optional(folder, known))) break;
  }
  if (!book.files.bibliography) book.files.bibliography = first_matching_file(folder, "", ".bib");

  book.files.suivi_git = find_optional(folder, "suivi_git.csv");

  // Every Org file the page opens must read as text before anything is made in the folder: a
  // book that cannot open is left exactly as it was found.
  const BookFiles& f = book.files;
  for (const std::string* org_file : {&f.livre, &f.intrigues, &f.personnages, &f.notes_intention, &f.taches}) {
    if (auto readable = check_readable_text(*org_file); !readable) return std::move(readable).take_error();
  }
  if (f.glossaire) {
    if (auto readable = check_readable_text(*f.glossaire); !readable) return std::move(readable).take_error();
  }

  for (const std::string_view starter : {"glossaire.org", "book_meta.org"}) {
    if (auto place = check_starter_place(folder, starter); !place) return std::move(place).take_error();
  }
  for (const std::string_view read : {"glossaire.org", "book_meta.org", "suivi_livre.csv", "suivi_git.csv"}) {
    if (auto regular = check_not_special(folder, read); !regular) return std::move(regular).take_error();
  }

  for (const std::string_view subfolder : working_subfolders) {
    if (auto made = make_folder_tree(folder / subfolder); !made) {
      return make_error("Impossible de créer " + std::string(subfolder) + "/: " + made.error());
    }
  }

  book.assets_dir = path_text(folder / "assets");
  book.build_dir = path_text(folder / "build");
  book.inspirations_dir = path_text(folder / "inspirations");
  book.images_dir = path_text(folder / "images");
  book.links_out = links_out_of(path, book.files);
  if (auto opened = ConfinedFolder::open(folder)) {
    const std::string root = without_trailing_slashes(path);
    add_translations_out(*opened, root, book.links_out);
    add_pictures_out(*opened, root, book.links_out);
    add_repository_out(folder, root, book.links_out);
  }
  return book;
}

Json to_json(const BookProject& book) {
  const BookFiles& f = book.files;
  Json files = Json::object();
  files["livre"] = f.livre;
  files["intrigues"] = f.intrigues;
  files["personnages"] = f.personnages;
  files["notes_intention"] = f.notes_intention;
  files["taches"] = f.taches;
  files["glossaire"] = optional_path(f.glossaire);
  files["suivi"] = optional_path(f.suivi);
  files["frequence_mots"] = optional_path(f.frequence_mots);
  files["occurrences_personnages"] = optional_path(f.occurrences_personnages);
  files["intrigues_csv"] = optional_path(f.intrigues_csv);
  files["bibliography"] = optional_path(f.bibliography);
  files["suivi_git"] = optional_path(f.suivi_git);

  Json json = Json::object();
  json["path"] = book.path;
  json["name"] = book.name;
  json["files"] = std::move(files);
  json["assets_dir"] = book.assets_dir;
  json["build_dir"] = book.build_dir;
  json["inspirations_dir"] = book.inspirations_dir;
  json["images_dir"] = book.images_dir;
  Json links = Json::array();
  for (const LinkOutOfBook& link : book.links_out) {
    Json entry = Json::object();
    entry["file"] = link.file;
    entry["path"] = link.path;
    entry["target"] = link.target;
    entry["kind"] = link.kind;
    links.push_back(std::move(entry));
  }
  json["links_out"] = std::move(links);
  return json;
}

}  // namespace velmora
