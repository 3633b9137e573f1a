#include "book/book_creation.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "book/book_templates.hpp"
#include "book/folders.hpp"
#include "util/file_io.hpp"
#include "util/system_error.hpp"
#include "util/white_space.hpp"

namespace velmora {
namespace fs = std::filesystem;

namespace {

// The longest name one folder entry may have on the file systems books live on, less what
// the atomic write adds around a file's name for its temporary file ("." and ".XXXXXX"):
// the tasks file, the longest starter name, must be writable that way too.
constexpr std::size_t longest_entry_name = 255;
constexpr std::size_t temporary_name_overhead = 8;

// Decodes the code point that starts at `at` in valid UTF-8 and its length in bytes.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (at + length > text.size()) return {0xFFFD, 1};
  char32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (byte(i) & 0x3F);
  return {value, length};
}

// C0 and C1 controls and DEL: a folder or title holding them is unreadable in the
// interface and in every Org heading that quotes the name.
bool holds_control_character(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto [c, length] = code_point_at(text, at);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    at += length;
  }
  return false;
}

// What this call made on disk, taken back in reverse order when a later step fails. Only
// entries we created are touched, and folders only while empty: anything another program
// put there meanwhile stays.
class CreatedEntries {
 public:
  void folder(fs::path path) { entries_.push_back({std::move(path), true}); }
  void file(fs::path path) { entries_.push_back({std::move(path), false}); }
  void take_back() {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (it->is_folder) {
        ::rmdir(it->path.c_str());
      } else {
        ::unlink(it->path.c_str());
      }
    }
    entries_.clear();
  }

 private:
  struct Entry {
    fs::path path;
    bool is_folder;
  };
  std::vector<Entry> entries_;
};

// Each starter is created new: the folder was made by this call, so anything at a starter's
// name (a link planted meanwhile among them) is someone else's and is never written through.
Result<void> create_starter(const fs::path& path, std::string_view content) {
  return create_file_exclusively(path, content, default_new_file_mode());
}

}  // namespace

Result<BookProject> create_book(const std::string& parent_dir, const std::string& book_name) {
  return create_book(parent_dir, book_name, create_starter);
}

Result<BookProject> create_book(const std::string& parent_dir, const std::string& book_name,
                                const StarterFileWriter& write_starter_file) {
  const std::string parent(trim_white_space(parent_dir));
  const std::string name(trim_white_space(book_name));

  if (parent.empty() || !is_folder_at(parent)) return make_error("Le dossier parent n'existe pas.");
  if (name.empty()) return make_error("Le nom du livre ne peut pas être vide.");
  if (name == "." || name == "..") return make_error("Nom de livre invalide.");
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
    return make_error("Le nom ne doit pas contenir de slash.");
  }
  if (holds_control_character(name)) return make_error("Nom de livre invalide.");
  const std::string tasks_file = "taches_" + name + ".org";
  if (tasks_file.size() + temporary_name_overhead > longest_entry_name) return make_error("Nom de livre trop long.");

  const fs::path book_folder = fs::path(parent) / name;
  const auto already_there = [&] { return make_error("Le dossier « " + name + " » existe déjà dans " + parent); };
  struct stat existing {};
  if (::lstat(book_folder.c_str(), &existing) == 0) return already_there();

  // mkdir() never follows a link nor reuses a folder: one that appeared since the check
  // above belongs to someone else and is reported as existing, never written into.
  if (::mkdir(book_folder.c_str(), 0777) != 0) {
    if (errno == EEXIST) return already_there();
    return make_error("Création du dossier: " + last_system_error_text());
  }
  CreatedEntries created;
  created.folder(book_folder);
  const auto fail = [&](std::string text) {
    created.take_back();
    return make_error(std::move(text));
  };

  for (const std::string_view subfolder : {"assets", "build", "inspirations", "images"}) {
    const fs::path path = book_folder / subfolder;
    const bool was_there = is_folder_at(path);
    if (auto made = make_folder_tree(path); !made) {
      return fail("Création de " + std::string(subfolder) + "/: " + made.error());
    }
    if (!was_there) created.folder(path);
  }

  namespace t = book_templates;
  const std::pair<std::string, std::function<std::string()>> starters[] = {
      {"livre.org", [&] { return t::livre_org(name, new_uuid()); }},
      {"personnages.org", [&] { return t::personnages_org(name, new_uuid()); }},
      {"intrigues.org", [&] { return t::intrigues_org(new_uuid()); }},
      {"notes_intention.org", [&] { return t::notes_intention_org(name, new_uuid()); }},
      {tasks_file, [&] { return t::taches_org(name, new_uuid()); }},
      {"glossaire.org", [] { return t::glossaire_org(); }},
      {"suivi_livre.csv", [] { return t::suivi_livre_csv(); }},
      {"references.bib", [] { return t::references_bib(); }},
  };
  for (const auto& [file_name, make_text] : starters) {
    const fs::path path = book_folder / file_name;
    if (auto written = write_starter_file(path, make_text()); !written) {
      return fail("Écriture de " + file_name + ": " + written.error());
    }
    created.file(path);
  }

  auto book = load_book(book_folder.string());
  if (!book) return fail(book.error());
  return book;
}

}  // namespace velmora
