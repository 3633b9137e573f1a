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
#include <ctime>
#include <map>
#include <system_error>
#include <variant>
#include <vector>

#include "util/image_probe.hpp"
#include "publish/epub_modified.hpp"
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

// pandoc's filter for the one run that reads the copy and writes the EPUB; before it, the
// generated part names `bibliography` (the checked copy of the book's, or nil). It drops the
// metadata through which pandoc would read a file of the document's choosing: citeproc runs
// outside pandoc's sandbox and reads the bibliography and the style the metadata names. Only the
// metadata is looked at: a filter that walks the text costs a tenth of the compilation, so
// what the text needs is done to the copy before pandoc reads it.
constexpr std::string_view filter_tail =
    "local file_metadata = { 'cover-image', 'epub-cover-image', 'css', 'stylesheet', 'epub-fonts', 'epub-embed-font',\n"
    "                        'header-includes', 'include-before', 'include-after', 'bibliography', 'csl',\n"
    "                        'citation-style', 'citation-abbreviations' }\n"
    "return {\n"
    "  {\n"
    "    Meta = function(meta)\n"
    "      for _, key in ipairs(file_metadata) do meta[key] = nil end\n"
    "      meta.bibliography = bibliography\n"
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

// Whether an Org text gives a keyword a value ("#+LANGUAGE: en", keyword in any case), which
// pandoc then takes for the EPUB's metadata. `keyword` is in lower case, its colon included.
bool declares_keyword(std::string_view org, std::string_view keyword) {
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

// Where Debian's pandoc keeps its data files. Under its sandbox pandoc reads none of them by
// itself, so the EPUB's stylesheet and the words pandoc writes in the book's language are
// handed to it through its data folder, which lies in the folder it may read.
const fs::path pandoc_data_folder = "/usr/share/pandoc/data";

// The stylesheet the EPUB gets when pandoc's own is not where Debian keeps it.
constexpr std::string_view fallback_stylesheet =
    "body { margin: 5%; text-align: justify; font-size: medium; }\n"
    "h1, h2, h3, h4, h5, h6 { text-align: left; }\n"
    "code { font-family: monospace; white-space: pre-wrap; }\n"
    "nav#toc ol, nav#landmarks ol { padding: 0; margin-left: 1em; }\n"
    "nav#toc ol li, nav#landmarks ol li { list-style-type: none; margin: 0; padding: 0; }\n"
    "a.footnote-ref { vertical-align: super; }\n"
    "div.hanging-indent { margin-left: 1.5em; text-indent: -1.5em; }\n";

// Makes `shared`, the folder pandoc may read, with the data folder it is told to use: links to
// pandoc's stylesheet and translations (a link costs no copy), or a stylesheet of our own.
Result<void> share_pandoc_data(const fs::path& shared) {
  const fs::path data = shared / "donnees";
  std::error_code ec;
  fs::create_directories(data, ec);
  if (ec) return make_error(system_error_text(ec.value()));
  if (regular_file_exists(pandoc_data_folder / "epub.css")) {
    fs::create_symlink(pandoc_data_folder / "epub.css", data / "epub.css", ec);
  } else if (auto written = write_file_atomically(data / "epub.css", fallback_stylesheet); !written) {
    return written;
  }
  if (ec) return make_error(system_error_text(ec.value()));
  if (fs::is_directory(pandoc_data_folder / "translations", ec)) {
    fs::create_directory_symlink(pandoc_data_folder / "translations", data / "translations", ec);
    if (ec) return make_error(system_error_text(ec.value()));
  }
  return {};
}

// The day of the compilation, as the EPUB's date takes it ("2026-03-14").
std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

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

// The folders a picture's path may start from, in the order they are tried.
constexpr std::array<std::string_view, 4> picture_folders = {"", "assets", "images", "inspirations"};

// Copies the book's picture that `source` names to `destination` (with the extension of its
// format added) after the checks. Answers the copy, or why the picture stays out.
Result<std::string> check_picture(const ConfinedFolder& folder, const std::string& source, const fs::path& destination) {
  if (!is_plain_book_reference(source)) return make_error("seul un chemin relatif vers une image du livre est accepté");
  for (const std::string_view base : picture_folders) {
    auto opened = open_book_picture(folder, fs::path(base) / source);
    if (auto* picture = std::get_if<BookPicture>(&opened)) {
      const fs::path copy = destination.string() + picture->extension;
      if (auto copied = copy_descriptor_to(picture->fd.get(), copy); !copied) return std::move(copied).take_error();
      return copy.string();
    }
    auto& refusal = std::get<PictureRefusal>(opened);
    if (!refusal.missing) return make_error(std::move(refusal.reason));
  }
  return make_error("fichier introuvable");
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

std::string compile_time_limit_text(std::chrono::milliseconds limit) {
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(limit).count();
  const auto amount = seconds % 60 == 0 ? seconds / 60 : seconds;
  const std::string unit = seconds % 60 == 0 ? "minute" : "seconde";
  return "Compilation interrompue: pandoc n'avait pas fini au bout de " + std::to_string(amount) + " " + unit +
         (amount > 1 ? "s" : "") + ".";
}

Result<CompileEbookResult> compile_ebook(const fs::path& book, const fs::path& manuscript,
                                         const std::optional<std::string>& cover_image,
                                         const std::optional<std::string>& bibliography,
                                         const std::optional<std::string>& language, const CompileControl& control) {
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

  // Everything pandoc reads or writes for this compilation lies in a folder of our own: a
  // link planted in build/ cannot take the copy, the filter or the EPUB anywhere else.
  auto work = WorkFolder::make();
  if (!work) return make_error("Écriture temporaire: " + work.error());
  const fs::path copy_path = *work / "_export_livre.org";
  const fs::path filter = *work / "livre.lua";
  const fs::path output = *work / "livre.epub";
  // What the EPUB writer may read (see below).
  const fs::path shared = *work / "fichiers";
  if (auto made = share_pandoc_data(shared); !made) return make_error("Écriture temporaire: " + made.error());

  // Each picture the text shows is checked and copied before pandoc runs; the copy pandoc
  // reads names the checked copies, and leaves out the pictures that failed.
  std::map<std::string, std::optional<std::string>> pictures;
  std::string pictures_log;
  const PictureSource picture = [&](const std::string& source) -> std::optional<std::string> {
    if (auto known = pictures.find(source); known != pictures.end()) return known->second;
    auto checked = check_picture(*folder, source, shared / ("image-" + std::to_string(pictures.size() + 1)));
    if (!checked) pictures_log += "Image laissée hors de l'EPUB : " + to_valid_utf8(source) + " (" + checked.error() + ")\n";
    return pictures.emplace(source, checked ? std::optional<std::string>(*checked) : std::nullopt).first->second;
  };
  std::vector<std::string> dropped;
  std::string copy = filter_manuscript_for_export(*manuscript_text, &dropped, picture);
  manuscript_text = std::string();
  std::string notes = dropped_directives_note(dropped) + pictures_log;

  const bool has_bibliography = bibliography && regular_file_exists(fs::path(*bibliography));
  // A bibliography outside the book is left out like any other outside file (see below).
  const bool bibliography_inside = has_bibliography && path_below(fs::path(*bibliography), book).has_value();
  if (bibliography_inside && copy.find("#+bibliography:") == std::string::npos) {
    copy.insert(0, bibliography_line(book, *bibliography));
  }

  if (auto written = write_file_atomically(copy_path, copy); !written) return make_error("Écriture temporaire: " + written.error());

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
      cover_copy = shared / ("cover" + picture->extension);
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

  std::optional<fs::path> bibliography_copy;
  if (has_bibliography) {
    // The citations are drawn from a copy of the bibliography read beneath the book: one that
    // is a link out of the folder would put another file's text into the EPUB.
    auto copied = copy_bibliography(*folder, book, fs::path(*bibliography), work->path());
    if (copied) {
      bibliography_copy = *copied;
    } else {
      notes += "Bibliographie laissée hors de l'EPUB : " + to_valid_utf8(fs::path(*bibliography).filename().string()) + " (" +
               copied.error() + ")\n";
    }
  }
  const std::string filter_source = "local bibliography = " +
                                    (bibliography_copy ? lua_string(bibliography_copy->string()) : std::string("nil")) + "\n" +
                                    std::string(filter_tail);
  if (auto written = write_file_atomically(filter, filter_source); !written) return make_error("Écriture temporaire: " + written.error());

  // One run reads the copy and writes the EPUB. Under --sandbox pandoc's reading and writing
  // open no file but those its options name: whatever a line of the copy says (a directive
  // in a spelling the filter does not know), nothing else of the machine can be read into
  // the EPUB. The folder given as the reference document (which the EPUB writer has no use
  // for) is one of those: it is how the writer gets the checked pictures, the cover and its
  // data files.
  std::vector<std::string> argv = {"pandoc",
                                   copy_path.string(),
                                   "-o",
                                   output.string(),
                                   "--from=org+citations",
                                   "--to=epub3",
                                   "--sandbox",
                                   "--reference-doc=" + shared.string(),
                                   "--data-dir=" + (shared / "donnees").string(),
                                   "--lua-filter=" + filter.string()};
  if (bibliography_copy) argv.insert(argv.end(), {"--bibliography", bibliography_copy->string(), std::string("--citeproc")});
  // Without a language of its own the EPUB would take the machine's locale ("C" on many), and
  // reading systems would hyphenate and speak the book in the wrong language.
  if (language && !trim_white_space(*language).empty() && !declares_keyword(copy, "#+language:")) {
    argv.push_back("--metadata=lang:" + std::string(trim_white_space(*language)));
  }
  // The sandbox's clock stands at 1970; the EPUB's date is the day of the compilation unless
  // the manuscript gives its own.
  if (!declares_keyword(copy, "#+date:")) {
    const fs::path metadata = *work / "metadonnees.xml";
    if (auto written = write_file_atomically(metadata, "<dc:date>" + today() + "</dc:date>\n"); !written) {
      return make_error("Écriture temporaire: " + written.error());
    }
    argv.push_back("--epub-metadata=" + metadata.string());
  }
  if (cover_copy) argv.insert(argv.end(), {"--epub-cover-image", cover_copy->string()});

  auto ran = run_process(ProcessRequest{
      .argv = std::move(argv), .working_dir = book, .time_limit = control.time_limit, .cancel = control.cancel});
  if (!ran) return make_error("Impossible de lancer pandoc: " + ran.error() + ". Est-il installé ?");
  if (ran->cancelled) return make_error(compile_cancelled_text);
  if (ran->stopped_at_limit) return make_error(compile_time_limit_text(control.time_limit));

  const std::string log =
      std::string(trim_white_space(notes + to_valid_utf8(ran->stdout_text) + to_valid_utf8(ran->stderr_text)));
  if (!ran->success()) return make_error(log.empty() ? "La compilation pandoc a échoué." : log);
  if (!regular_file_exists(output)) return make_error("Compilation terminée mais le fichier .epub est absent.");
  stamp_epub_modified(output, *work / "paquet");

  // Moved in, not written through: a link standing at the EPUB's name is replaced.
  const fs::path target = ebook_output_path(book);
  if (auto moved = folder->move_into(output, fs::path("build") / target.filename()); !moved) {
    return make_error("build/: " + moved.error());
  }
  return CompileEbookResult{to_valid_utf8(target.string()), log};
}

}  // namespace velmora
