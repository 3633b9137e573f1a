// compile_ebook on a generated novel (120 chapters, citations, a bibliography and a cover)
// against pandoc run alone with the same arguments on the same filtered text.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "publish/ebook.hpp"
#include "publish/export_filter.hpp"
#include "support/temp_folder.hpp"
#include "util/process.hpp"
#include "../support/timing.hpp"

using namespace velmora;
using namespace velmora::bench;

namespace {

// Builds 120 chapters. Each has a tagged heading, a :noexport: subtree and a comment block,
// followed by twelve paragraphs. Every paragraph cites one of six keys, auteur0 to auteur5, chosen
// by paragraph % 6.
std::string novel() {
  std::string text = "#+TITLE: Banc d'essai\n#+AUTHOR: Claire\n";
  for (int chapter = 1; chapter <= 120; ++chapter) {
    text += "* Chapitre " + std::to_string(chapter) + "   :titre:brouillon:\n";
    text += "** Notes :noexport:\nÀ revoir.\n#+BEGIN_COMMENT\nPiste abandonnée.\n#+END_COMMENT\n";
    for (int paragraph = 0; paragraph < 12; ++paragraph) {
      text += "*Elle* marchait « sans relâche », peut-être jusqu'à l'aube, comme le note [cite:@auteur" +
              std::to_string(paragraph % 6) + "]. Chaque mot comptait, chaque phrase aussi, et la nuit tombait.\n\n";
    }
  }
  return text;
}

// Makes exactly the six entries the citations name. The year is "20" followed by 10 + i, giving
// 2010 for i = 0 and 2015 for i = 5.
std::string bibliography() {
  std::string bib;
  for (int i = 0; i < 6; ++i) {
    bib += "@book{auteur" + std::to_string(i) + ",\n  author = {Auteur " + std::to_string(i) +
           "},\n  title = {Ouvrage " + std::to_string(i) + "},\n  year = {20" + std::to_string(10 + i) + "}\n}\n";
  }
  return bib;
}

}  // namespace

int main() {
  testing::TempFolder root;
  const auto book = root / "roman";
  const std::string manuscript = novel();
  testing::put(book / "livre.org", manuscript);
  testing::put(book / "refs.bib", bibliography());
  std::filesystem::create_directories(book / "assets");
  // Uses ImageMagick's convert to make a plain 600x900 cover. If convert fails or is missing, the
  // bench ends with status 1 before anything is timed.
  auto cover = run_process(ProcessRequest{.argv = {"convert", "-size", "600x900", "xc:steelblue", (book / "assets" / "cover.png").string()}});
  if (!cover || cover->exit_code != 0) return 1;
  // pandoc alone reads a filtered copy of its own, made once before timing.
  testing::put(book / "alone.org", "#+bibliography: refs.bib\n" + filter_manuscript_for_export(manuscript));
  // The resource path entries are joined with ':' and, apart from the first, are relative. They
  // resolve because this run uses the book folder as its working directory.
  const std::vector<std::string> alone = {"pandoc", (book / "alone.org").string(), "-o",
                                          (book / "build" / "alone.epub").string(), "--from=org+citations",
                                          "--to=epub3", "--resource-path=" + book.string() + ":assets:images:inspirations",
                                          "--bibliography", (book / "refs.bib").string(), "--citeproc",
                                          "--epub-cover-image", (book / "assets" / "cover.png").string()};

  std::vector<double> ours, floor;
  // Five rounds, alternating ours and pandoc alone, so both meet the machine in a similar state.
  for (int round = 0; round < 5; ++round) {
    auto start = Clock::now();
    auto compiled = compile_ebook(book, book / "livre.org", std::string("assets/cover.png"), (book / "refs.bib").string());
    ours.push_back(ms_since(start));
    if (!compiled) {
      std::fprintf(stderr, "%s\n", compiled.error().c_str());
      return 1;
    }
    start = Clock::now();
    auto ran = run_process(ProcessRequest{.argv = alone, .working_dir = book});
    floor.push_back(ms_since(start));
    if (!ran || ran->exit_code != 0) return 1;
  }
  // With five samples, median returns the third smallest (index 2).
  const double o = median(ours), f = median(floor);
  // The manuscript size is shown in thousands of bytes (size / 1000), truncated.
  std::printf("compile_ebook, %zu kB manuscript: %.0f ms; pandoc alone with the same arguments: %.0f ms; "
              "ratio %.2f (goal <= 1.1)\n", manuscript.size() / 1000, o, f, o / f);
  return 0;
}
