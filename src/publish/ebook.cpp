#include "publish/ebook.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <system_error>
#include <variant>
#include <vector>

#include "util/image_probe.hpp"
#include "publish/export_filter.hpp"
#include "publish/text_tools.hpp"
#include "util/confined_folder.hpp"
#include "util/file_io.hpp"
#include "util/process.hpp"
#include "util/system_error.hpp"
#include "util/utf8.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

const fs::path cover_file_name = "build/ebook_cover.path";

// Read with the manuscript: a link written without "file:" ("[[images/x.png]]", the form the
// preview shows as a picture) is read by pandoc as a link to search for in the text; one that
// names a picture becomes the picture. Raw HTML (an export snippet, an #+HTML: line, an
// export block in lower case) goes before the EPUB writer sees it, since the writer embeds any
// file that an src attribute names, whatever it holds.
constexpr std::string_view reading_filter_source =
    "local picture_extensions = { png = true, jpg = true, jpeg = true, gif = true, webp = true, svg = true, bmp = true }\n"
    "local function as_picture(span)\n"
    "  if not span.classes:includes('spurious-link') then return nil end\n"
    "  local target = span.attributes['target']\n"
    "  local extension = target and target:match('%.(%w+)$')\n"
    "  if extension and picture_extensions[extension:lower()] then return pandoc.Image({}, target) end\n"
    "  return nil\n"
    "end\n"
    "return {\n"
    "  { Span = as_picture },\n"
    "  { RawInline = function(element) return {} end, RawBlock = function(element) return {} end },\n"
    "}\n";

// Metadata through which the EPUB writer would read a file of its own choosing.
constexpr std::string_view writing_filter_tail =
    "local file_metadata = { 'cover-image', 'epub-cover-image', 'css', 'stylesheet', 'epub-fonts', 'epub-embed-font',\n"
    "                        'header-includes', 'include-before', 'include-after' }\n"
    "return {\n"
    "  {\n"
    "    Image = function(image)\n"
    "      local copy = checked_pictures[image.src]\n"
    "      if copy == nil then return {} end\n"
    "      image.src = copy\n"
    "      return image\n"
    "    end,\n"
    "    RawInline = function(element) return {} end,\n"
    "    RawBlock = function(element) return {} end,\n"
    "    Meta = function(meta)\n"
    "      for _, key in ipairs(file_metadata) do meta[key] = nil end\n"
    "      return meta\n"
    "    end,\n"
    "  },\n"
    "}\n";

// A Lua string literal holding `text` byte for byte.
std::string lua_string(std::string_view text) {
  std::string literal = "\"";
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-') {
      literal += static_cast<char>(c);
    } else {
      // Always three digits, so that a digit after the escape cannot extend it.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03d", static_cast<int>(c));
      literal += escape;
    }
  }
  return literal + "\"";
}

// What the log tells the author about directives left out of the copy.
std::string dropped_directives_note(const std::vector<std::string>& dropped) {
  std::string note;
  for (const std::string& line : dropped) {
    note += "Directive ignorée (elle ferait lire à pandoc un fichier hors du livre), " + line + "\n";
  }
  return note;
}

bool regular_file_exists(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Whether an Org text names its language ("#+LANGUAGE: en", keyword in any case, with a value),
// which pandoc then takes as the EPUB's.
bool declares_language(std::string_view org) {
  constexpr std::string_view keyword = "#+language:";
  for (std::size_t start = 0; start < org.size();) {
    std::size_t end = org.find('\n', start);
    if (end == std::string_view::npos) end = org.size();
    const std::string_view line = org.substr(start, end - start);
    const auto same_letter = [](char wanted, char c) { return wanted == (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    if (line.size() > keyword.size() && std::equal(keyword.begin(), keyword.end(), line.begin(), same_letter) &&
        !trim_white_space(line.substr(keyword.size())).empty()) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// A cover text as the author typed it: absolute, or relative to the book folder.
fs::path cover_full_path(const fs::path& book, std::string_view cover) {
  const fs::path path(cover);
  return path.is_absolute() ? path : book / path;
}

// The directive pandoc reads the bibliography from, with the path shown relative to the
// book when it lies inside it.
std::string bibliography_line(const fs::path& book, const std::string& bibliography) {
  std::string shown = bibliography;
  if (auto below = path_below(fs::path(bibliography), book)) shown = to_valid_utf8(below->string());
  return "#+bibliography: " + shown + "\n";
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// A private folder for one compilation's files, removed with them whatever happens.
class WorkFolder {
 public:
  static Result<WorkFolder> make() {
    std::string pattern = (fs::temp_directory_path() / "velmora-epub-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return make_error(last_system_error_text());
    return WorkFolder(pattern);
  }
  WorkFolder(WorkFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  ~WorkFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  explicit WorkFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// A picture of the book, opened beneath its folder and known by its header; or why not.
struct BookPicture {
  Descriptor fd;
  std::string extension;  // ".png", ".jpg", ".gif"
};
struct PictureRefusal {
  bool missing = false;
  std::string reason;
};

std::variant<BookPicture, PictureRefusal> open_book_picture(const ConfinedFolder& folder, const fs::path& relative) {
  Descriptor fd(folder.open_beneath(relative, O_RDONLY | O_NOCTTY | O_NONBLOCK));
  if (fd.get() == -EXDEV || fd.get() == -ELOOP) return PictureRefusal{false, "elle mène hors du dossier du livre"};
  if (fd.get() == -ENOENT || fd.get() == -ENOTDIR) return PictureRefusal{true, "fichier introuvable"};
  if (fd.get() < 0) return PictureRefusal{false, system_error_text(-fd.get())};
  struct stat info {};
  char header[image_signature_length] = {};
  const bool regular = ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode);
  const ssize_t read = regular ? ::pread(fd.get(), header, sizeof header, 0) : -1;
  const auto format = read > 0 ? image_format_of(std::string_view(header, static_cast<std::size_t>(read))) : std::nullopt;
  // The formats every EPUB reading system shows.
  if (format == ImageFormat::png) return BookPicture{std::move(fd), ".png"};
  if (format == ImageFormat::jpeg) return BookPicture{std::move(fd), ".jpg"};
  if (format == ImageFormat::gif) return BookPicture{std::move(fd), ".gif"};
  return PictureRefusal{false, "ce n'est pas une image PNG, JPEG ou GIF"};
}

// The bibliography at `path`, read beneath the book folder and copied into the compilation's
// own folder under its own extension (pandoc reads the format from it). Error: why not.
Result<fs::path> copy_bibliography(const ConfinedFolder& folder, const fs::path& book, const fs::path& path, const fs::path& work) {
  const auto relative = path_below(path, book);
  if (!relative) return make_error("elle est hors du dossier du livre");
  Descriptor fd(folder.open_beneath(*relative, O_RDONLY | O_NOCTTY | O_NONBLOCK));
  if (fd.get() == -EXDEV || fd.get() == -ELOOP) return make_error("elle mène hors du dossier du livre");
  if (fd.get() < 0) return make_error(system_error_text(-fd.get()));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return make_error("ce n'est pas un fichier");
  const fs::path copy = work / ("bibliographie" + to_valid_utf8(path.extension().string()));
  if (auto copied = copy_descriptor_to(fd.get(), copy); !copied) return std::move(copied).take_error();
  return copy;
}

// Where a picture reference of the manuscript lies in the book, when it is a plain relative
// path: no address, no absolute or home path, no climbing, and none of the spellings that
// pandoc would read another way (a query or fragment, percent escapes).
bool is_plain_book_reference(std::string_view src) {
  if (src.empty() || src.front() == '/' || src.front() == '~') return false;
  if (src.find_first_of(":%?#\\") != std::string_view::npos) return false;
  for (std::size_t start = 0; start <= src.size();) {
    std::size_t end = src.find('/', start);
    if (end == std::string_view::npos) end = src.size();
    if (src.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// Every picture source of a document read by pandoc (its JSON form), metadata included.
void collect_picture_sources(const Json& node, std::vector<std::string>& sources) {
  if (node.is_object()) {
    const auto kind = node.find("t");
    if (kind != node.end() && *kind == "Image") {
      const auto content = node.find("c");
      if (content != node.end() && content->is_array() && content->size() == 3 && (*content)[2].is_array() &&
          !(*content)[2].empty() && (*content)[2][0].is_string()) {
        sources.push_back((*content)[2][0].get<std::string>());
      }
    }
    for (const auto& [key, value] : node.items()) collect_picture_sources(value, sources);
  } else if (node.is_array()) {
    for (const auto& value : node) collect_picture_sources(value, sources);
  }
}

// The folders pandoc looks in for a picture, as its resource path names them.
constexpr std::array<std::string_view, 4> picture_folders = {"", "assets", "images", "inspirations"};

// Copies the book's pictures that the manuscript shows into the work folder. Answers, for
// each source kept, the copy pandoc is to embed; every other source is named in `log`.
std::map<std::string, std::string> copy_checked_pictures(const ConfinedFolder& folder, const Json& document,
                                                         const WorkFolder& work, std::string& log) {
  std::vector<std::string> sources;
  collect_picture_sources(document, sources);
  std::map<std::string, std::string> copies;
  std::set<std::string> refused;
  for (const std::string& source : sources) {
    if (copies.count(source) != 0 || refused.count(source) != 0) continue;
    std::optional<std::string> reason;
    if (!is_plain_book_reference(source)) {
      reason = "seul un chemin relatif vers une image du livre est accepté";
    } else {
      reason = "fichier introuvable";
      for (const std::string_view base : picture_folders) {
        auto opened = open_book_picture(folder, fs::path(base) / source);
        if (auto* picture = std::get_if<BookPicture>(&opened)) {
          const fs::path copy = work / ("image-" + std::to_string(copies.size() + 1) + picture->extension);
          if (auto copied = copy_descriptor_to(picture->fd.get(), copy); !copied) {
            reason = copied.error();
          } else {
            copies.emplace(source, copy.string());
            reason.reset();
          }
          break;
        }
        auto& refusal = std::get<PictureRefusal>(opened);
        if (!refusal.missing) {
          reason = std::move(refusal.reason);
          break;
        }
      }
    }
    if (reason) {
      refused.insert(source);
      log += "Image laissée hors de l'EPUB : " + to_valid_utf8(source) + " (" + *reason + ")\n";
    }
  }
  return copies;
}

// The cover as the author gave it, beneath the book folder, when it can go in the EPUB.
std::variant<BookPicture, PictureRefusal> open_cover(const ConfinedFolder& folder, const fs::path& book,
                                                     std::string_view cover) {
  fs::path relative(cover);
  if (relative.is_absolute()) {
    auto below = path_below(relative, book);
    if (!below) return PictureRefusal{false, "elle n'est pas dans le dossier du livre"};
    relative = *below;
  }
  return open_book_picture(folder, relative);
}

std::string cover_refusal_text(std::string_view cover, const std::string& reason) {
  return "Couverture laissée hors de l'EPUB : " + to_valid_utf8(std::string(cover)) + " (" + reason + ")";
}

}  // namespace

Json to_json(const CompileEbookResult& result) {
  Json json = Json::object();
  json["output_path"] = result.output_path;
  json["log"] = result.log;
  return json;
}

fs::path ebook_output_path(const fs::path& book) {
  auto name = last_component(book);
  if (!name || !is_valid_utf8(*name)) name = "livre";
  return book / "build" / (*name + ".epub");
}

Result<void> save_cover_path(const fs::path& book, const std::string& cover) {
  auto folder = ConfinedFolder::open(book);
  if (!folder) return std::move(folder).take_error();
  if (auto made = folder->make_folders("build"); !made) return made;
  const std::string text(trim_white_space(to_valid_utf8(cover)));
  if (auto written = folder->write_file(cover_file_name, text); !written) {
    return make_error("Impossible d'enregistrer la couverture: " + written.error());
  }
  return {};
}

std::optional<std::string> get_stored_cover(const fs::path& book) {
  auto folder = ConfinedFolder::open(book);
  if (!folder) return std::nullopt;
  auto content = folder->read_file(cover_file_name);
  if (!content || !is_valid_utf8(*content)) return std::nullopt;
  const std::string_view text = trim_white_space(*content);
  if (text.empty()) return std::nullopt;
  if (!std::holds_alternative<BookPicture>(open_cover(*folder, book, text))) return std::nullopt;
  return to_valid_utf8(cover_full_path(book, text).string());
}

std::optional<std::string> cover_problem(const fs::path& book, const std::string& cover) {
  const std::string_view text = trim_white_space(cover);
  if (text.empty()) return std::nullopt;
  auto folder = ConfinedFolder::open(book);
  if (!folder) return folder.error();
  auto opened = open_cover(*folder, book, text);
  if (auto* refusal = std::get_if<PictureRefusal>(&opened)) {
    return "Couverture non intégrée à l'EPUB : " + refusal->reason + ".";
  }
  return std::nullopt;
}

Result<CompileEbookResult> compile_ebook(const fs::path& book, const fs::path& manuscript,
                                         const std::optional<std::string>& cover_image,
                                         const std::optional<std::string>& bibliography,
                                         const std::optional<std::string>& language) {
  if (!regular_file_exists(manuscript)) return make_error("livre.org introuvable.");

  auto folder = ConfinedFolder::open(book);
  if (!folder) return make_error("build/: " + folder.error());
  if (auto made = folder->make_folders("build"); !made) return make_error("build/: " + made.error());

  if (cover_image) {
    if (auto saved = save_cover_path(book, *cover_image); !saved) return std::move(saved).take_error();
  }

  auto manuscript_text = read_file(manuscript);
  if (!manuscript_text) return make_error("Lecture livre.org: " + manuscript_text.error());
  if (!is_valid_utf8(*manuscript_text)) return make_error("Lecture livre.org: " + system_error_text(EILSEQ));

  std::vector<std::string> dropped;
  std::string copy = filter_manuscript_for_export(*manuscript_text, &dropped);
  manuscript_text = std::string();
  std::string notes = dropped_directives_note(dropped);

  const bool has_bibliography = bibliography && regular_file_exists(fs::path(*bibliography));
  // A bibliography outside the book is left out like any other outside file (see below).
  const bool bibliography_inside = has_bibliography && path_below(fs::path(*bibliography), book).has_value();
  if (bibliography_inside && copy.find("#+bibliography:") == std::string::npos) {
    copy.insert(0, bibliography_line(book, *bibliography));
  }

  // Everything pandoc reads or writes for this compilation lies in a folder of our own: a
  // link planted in build/ cannot take the copy, the filters or the EPUB anywhere else.
  auto work = WorkFolder::make();
  if (!work) return make_error("Écriture temporaire: " + work.error());
  const fs::path copy_path = *work / "_export_livre.org";
  const fs::path reading_filter = *work / "lecture.lua";
  const fs::path writing_filter = *work / "ecriture.lua";
  const fs::path document = *work / "livre.json";
  const fs::path output = *work / "livre.epub";
  if (auto written = write_file_atomically(copy_path, copy); !written) return make_error("Écriture temporaire: " + written.error());
  if (auto written = write_file_atomically(reading_filter, reading_filter_source); !written) {
    return make_error("Écriture temporaire: " + written.error());
  }

  // A cover passed in wins over the stored one. A blank one is the author clearing the
  // choice (it was just stored as "no cover"), so the book compiles without a cover.
  std::optional<std::string> cover;
  if (cover_image) {
    const std::string_view trimmed = trim_white_space(*cover_image);
    if (!trimmed.empty()) cover = std::string(trimmed);
  } else if (auto content = folder->read_file(cover_file_name); content && is_valid_utf8(*content)) {
    const std::string_view trimmed = trim_white_space(*content);
    if (!trimmed.empty()) cover = std::string(trimmed);
  }
  std::optional<fs::path> cover_copy;
  if (cover) {
    auto opened = open_cover(*folder, book, *cover);
    if (auto* picture = std::get_if<BookPicture>(&opened)) {
      cover_copy = *work / ("cover" + picture->extension);
      if (auto copied = copy_descriptor_to(picture->fd.get(), *cover_copy); !copied) {
        return make_error("Écriture temporaire: " + copied.error());
      }
    } else if (auto& refusal = std::get<PictureRefusal>(opened); refusal.missing) {
      // A stored cover whose file is gone compiles without one, as the author may have
      // deleted it since; one passed in is a choice just made, and its absence is told.
      if (cover_image) {
        return make_error("Image de couverture introuvable: " + to_valid_utf8(cover_full_path(book, *cover).string()));
      }
    } else {
      notes += cover_refusal_text(*cover, refusal.reason) + "\n";
    }
  }

  // First pandoc reads the copy into its document form; every picture it found there is then
  // checked here, and only the copies of the book's own pictures are handed to the writer.
  const std::string resource_path = "--resource-path=.:assets:images:inspirations";
  auto read = run_process(ProcessRequest{.argv = {"pandoc", copy_path.string(), "--from=org+citations", "--to=json",
                                                  "-o", document.string(), "--lua-filter=" + reading_filter.string()},
                                         .working_dir = book});
  if (!read) return make_error("Impossible de lancer pandoc: " + read.error() + ". Est-il installé ?");
  std::string read_log = to_valid_utf8(read->stdout_text) + to_valid_utf8(read->stderr_text);
  if (!read->success()) {
    const std::string log(trim_white_space(notes + read_log));
    return make_error(log.empty() ? "La compilation pandoc a échoué." : log);
  }
  auto document_text = read_file(document);
  if (!document_text) return make_error("Lecture du document pandoc: " + document_text.error());
  const Json parsed = Json::parse(*document_text, nullptr, false);
  if (parsed.is_discarded()) return make_error("Lecture du document pandoc: JSON illisible");
  document_text = std::string();

  std::string pictures_log;
  const auto pictures = copy_checked_pictures(*folder, parsed, *work, pictures_log);
  notes += pictures_log;
  std::string writing = "local checked_pictures = {\n";
  for (const auto& [source, copy_of] : pictures) writing += "  [" + lua_string(source) + "] = " + lua_string(copy_of) + ",\n";
  writing += "}\n";
  writing += writing_filter_tail;
  if (auto written = write_file_atomically(writing_filter, writing); !written) {
    return make_error("Écriture temporaire: " + written.error());
  }

  std::vector<std::string> argv = {"pandoc",          document.string(), "-o", output.string(), "--from=json",
                                   "--to=epub3",      resource_path,     "--lua-filter=" + writing_filter.string()};
  if (has_bibliography) {
    // The citations are drawn from a copy of the bibliography read beneath the book: one that
    // is a link out of the folder would put another file's text into the EPUB.
    auto copied = copy_bibliography(*folder, book, fs::path(*bibliography), work->path());
    if (copied) {
      argv.insert(argv.end(), {"--bibliography", copied->string(), std::string("--citeproc")});
    } else {
      notes += "Bibliographie laissée hors de l'EPUB : " + to_valid_utf8(fs::path(*bibliography).filename().string()) + " (" +
               copied.error() + ")\n";
    }
  }
  // Without a language of its own the EPUB would take the machine's locale ("C" on many), and
  // reading systems would hyphenate and speak the book in the wrong language.
  if (language && !trim_white_space(*language).empty() && !declares_language(copy)) {
    argv.push_back("--metadata=lang:" + std::string(trim_white_space(*language)));
  }
  if (cover_copy) argv.insert(argv.end(), {"--epub-cover-image", cover_copy->string()});

  auto ran = run_process(ProcessRequest{.argv = std::move(argv), .working_dir = book});
  if (!ran) return make_error("Impossible de lancer pandoc: " + ran.error() + ". Est-il installé ?");

  const std::string log = std::string(trim_white_space(notes + read_log + to_valid_utf8(ran->stdout_text) +
                                                      to_valid_utf8(ran->stderr_text)));
  if (!ran->success()) return make_error(log.empty() ? "La compilation pandoc a échoué." : log);
  if (!regular_file_exists(output)) return make_error("Compilation terminée mais le fichier .epub est absent.");

  // Moved in, not written through: a link standing at the EPUB's name is replaced.
  const fs::path target = ebook_output_path(book);
  if (auto moved = folder->move_into(output, fs::path("build") / target.filename()); !moved) {
    return make_error("build/: " + moved.error());
  }
  return CompileEbookResult{to_valid_utf8(target.string()), log};
}

}  // namespace velmora
