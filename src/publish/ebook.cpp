#include "publish/ebook.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <tuple>
#include <vector>

#include "publish/export_filter.hpp"
#include "publish/text_tools.hpp"
#include "util/file_io.hpp"
#include "util/process.hpp"
#include "util/system_error.hpp"
#include "util/utf8.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

fs::path build_folder(const fs::path& book) { return book / "build"; }
fs::path cover_file(const fs::path& book) { return build_folder(book) / "ebook_cover.path"; }
fs::path export_copy(const fs::path& book) { return build_folder(book) / "_export_livre.org"; }
fs::path raw_markup_filter(const fs::path& book) { return build_folder(book) / "_export_sans_balisage.lua"; }

// Handed to pandoc with the copy: raw HTML (an export snippet, an #+HTML: line, an export
// block in lower case) goes before the EPUB writer sees it, since the writer embeds any file
// that an src attribute names, whatever it holds. The book keeps its prose and its images.
constexpr std::string_view raw_markup_filter_source =
    "-- Raw markup would let the EPUB writer embed any file named in its attributes.\n"
    "function RawInline(element) return {} end\n"
    "function RawBlock(element) return {} end\n";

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

// What tells one version of a file from the next: its inode and its change time.
std::optional<std::tuple<ino_t, time_t, long>> file_stamp(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return std::make_tuple(info.st_ino, info.st_ctim.tv_sec, info.st_ctim.tv_nsec);
}

// Removes the temporary copy on every way out once it exists.
class ExportCopyGuard {
 public:
  explicit ExportCopyGuard(fs::path path) : path_(std::move(path)) {}
  ~ExportCopyGuard() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  ExportCopyGuard(const ExportCopyGuard&) = delete;
  ExportCopyGuard& operator=(const ExportCopyGuard&) = delete;

 private:
  fs::path path_;
};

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
  return build_folder(book) / (*name + ".epub");
}

Result<void> save_cover_path(const fs::path& book, const std::string& cover) {
  const fs::path file = cover_file(book);
  if (auto made = create_parent_folders(file); !made) return made;
  const std::string text(trim_white_space(to_valid_utf8(cover)));
  if (auto written = write_file_atomically(file, text); !written) {
    return make_error("Impossible d'enregistrer la couverture: " + written.error());
  }
  return {};
}

std::optional<std::string> get_stored_cover(const fs::path& book) {
  auto content = read_file(cover_file(book));
  if (!content || !is_valid_utf8(*content)) return std::nullopt;
  const std::string_view text = trim_white_space(*content);
  if (text.empty()) return std::nullopt;
  const fs::path full = cover_full_path(book, text);
  if (!regular_file_exists(full)) return std::nullopt;
  return to_valid_utf8(full.string());
}

Result<CompileEbookResult> compile_ebook(const fs::path& book, const fs::path& manuscript,
                                         const std::optional<std::string>& cover_image,
                                         const std::optional<std::string>& bibliography,
                                         const std::optional<std::string>& language) {
  if (!regular_file_exists(manuscript)) return make_error("livre.org introuvable.");

  if (auto made = create_parent_folders(cover_file(book)); !made) return make_error("build/: " + made.error());

  if (cover_image) {
    if (auto saved = save_cover_path(book, *cover_image); !saved) return std::move(saved).take_error();
  }

  auto manuscript_text = read_file(manuscript);
  if (!manuscript_text) return make_error("Lecture livre.org: " + manuscript_text.error());
  if (!is_valid_utf8(*manuscript_text)) return make_error("Lecture livre.org: " + system_error_text(EILSEQ));

  std::vector<std::string> dropped;
  std::string copy = filter_manuscript_for_export(*manuscript_text, &dropped);
  manuscript_text = std::string();

  const bool has_bibliography = bibliography && regular_file_exists(fs::path(*bibliography));
  if (has_bibliography && copy.find("#+bibliography:") == std::string::npos) {
    copy.insert(0, bibliography_line(book, *bibliography));
  }

  const fs::path copy_path = export_copy(book);
  if (auto written = write_file_atomically(copy_path, copy); !written) {
    return make_error("Écriture temporaire: " + written.error());
  }
  ExportCopyGuard remove_copy(copy_path);
  const fs::path filter_path = raw_markup_filter(book);
  if (auto written = write_file_atomically(filter_path, raw_markup_filter_source); !written) {
    return make_error("Écriture temporaire: " + written.error());
  }
  ExportCopyGuard remove_filter(filter_path);

  const fs::path output = ebook_output_path(book);
  std::vector<std::string> argv = {"pandoc",
                                   copy_path.string(),
                                   "-o",
                                   output.string(),
                                   "--from=org+citations",
                                   "--to=epub3",
                                   "--resource-path=" + book.string() + ":assets:images:inspirations",
                                   // Relative to the book folder, where pandoc runs: pandoc cannot
                                   // name a filter whose path is not valid UTF-8.
                                   "--lua-filter=build/" + filter_path.filename().string()};
  if (has_bibliography) {
    argv.insert(argv.end(), {"--bibliography", *bibliography, "--citeproc"});
  }
  // Without a language of its own the EPUB would take the machine's locale ("C" on many), and
  // reading systems would hyphenate and speak the book in the wrong language.
  if (language && !trim_white_space(*language).empty() && !declares_language(copy)) {
    argv.push_back("--metadata=lang:" + std::string(trim_white_space(*language)));
  }

  // A cover passed in wins over the stored one. A blank one is the author clearing the
  // choice (it was just stored as "no cover"), so the book compiles without a cover.
  std::optional<fs::path> cover;
  if (cover_image) {
    const std::string_view trimmed = trim_white_space(*cover_image);
    if (!trimmed.empty()) cover = cover_full_path(book, trimmed);
  } else if (auto stored = get_stored_cover(book)) {
    cover = fs::path(*stored);
  }
  if (cover) {
    if (!regular_file_exists(*cover)) return make_error("Image de couverture introuvable: " + to_valid_utf8(cover->string()));
    argv.insert(argv.end(), {"--epub-cover-image", cover->string()});
  }

  const auto earlier_output = file_stamp(output);
  auto ran = run_process(ProcessRequest{.argv = std::move(argv), .working_dir = book});
  if (!ran) return make_error("Impossible de lancer pandoc: " + ran.error() + ". Est-il installé ?");

  const std::string log = std::string(trim_white_space(dropped_directives_note(dropped) + to_valid_utf8(ran->stdout_text) +
                                                      to_valid_utf8(ran->stderr_text)));
  if (!ran->success()) return make_error(log.empty() ? "La compilation pandoc a échoué." : log);
  // An EPUB left by an earlier compilation is not this one's result.
  if (!regular_file_exists(output) || (earlier_output && file_stamp(output) == earlier_output)) return make_error("Compilation terminée mais le fichier .epub est absent.");
  return CompileEbookResult{to_valid_utf8(output.string()), log};
}

}  // namespace velmora
