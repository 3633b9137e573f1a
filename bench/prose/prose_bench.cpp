// Reducing a generated 3 MB Org chapter to prose and mapping 10,000 issues back, against the
// floor of one pass that copies the text line by line; then a whole French check against
// grammalecte-cli run alone on the same prose.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "lang/grammalecte.hpp"
#include "lang/org_prose.hpp"
#include "lang/unicode_text.hpp"
#include "util/file_io.hpp"
#include "util/process.hpp"
#include "../support/timing.hpp"

using namespace velmora;
using namespace velmora::bench;

namespace {

// A chapter as authors write them: headings, drawers, lists, links, footnotes, tags.
std::string chapter(std::size_t bytes) {
  const std::vector<std::string> paragraphs = {
      "Il était une fois une autrice qui écrivait « sans relâche » des chapitres entiers, et chaque mot comptait.",
      "Elle relut [[file:notes.org][ses notes]] puis ajouta une référence[fn:3] avant de partir à 12:30.",
      "Le manuscrit, rangé dans /home/autrice/livre/manuscrit.org, attendait depuis l'hiver :brouillon:",
      "Les chevaux galopaient 🐎 dans la plaine, et les enfants couraient derrière eux en riant aux éclats.",
      "- Un élément de liste : avec une suite qui reste de la prose à vérifier par le correcteur.",
      "Voir https://exemple.org/chemin?x=1 pour la carte, ou le plan (file:/tmp/plan.pdf) du château.",
  };
  std::string text;
  std::size_t n = 0;
  while (text.size() < bytes) {
    if (n % 40 == 0) text += "** Scène " + std::to_string(n / 40) + "\n:PROPERTIES:\n:ID: s" + std::to_string(n) + "\n:END:\n\n";
    text += paragraphs[n % paragraphs.size()];
    text += n % 7 == 0 ? "\r\n" : "\n";
    if (n % 5 == 4) text += "\n";
    ++n;
  }
  return text;
}

// The floor: one pass that splits the text into lines and copies each.
std::size_t copy_lines(const std::string& text) {
  std::string copy;
  copy.reserve(text.size());
  std::size_t lines = 0, pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    copy.append(text, pos, end - pos);
    copy += '\n';
    ++lines;
    pos = end + 1;
  }
  return lines + copy.size();
}

double last_map_ms = 0;

// Processor time this process has used so far, all its threads together.
double own_cpu_ms() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// For context: a pass that copies the text character by character, as a scan must.
std::size_t copy_characters(const std::string& text) {
  std::string copy;
  copy.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    next_char(text, pos);
    copy.append(text, start, pos - start);
  }
  return copy.size();
}

std::size_t reduce_and_map(const std::string& text) {
  const Prose prose = build_prose_plain(text);
  std::size_t sum = prose.text.size();
  const auto mapping = Clock::now();
  const std::size_t issues = 10'000;
  for (std::size_t i = 0; i < issues; ++i) {
    // Engines report issues in document order.
    const ProseLine& line = prose.lines[i * prose.lines.size() / issues];
    const std::size_t count = line.offsets.size();
    const std::size_t start = (i * 31) % count;
    const DocSpan span = map_plain_span_to_doc(line.raw, line.plain, line.offsets, start, std::min(start + 6, count));
    sum += span.column + span.length + extract_excerpt(line.raw, span.column, span.length).size();
  }
  last_map_ms = ms_since(mapping);
  return sum;
}

}  // namespace

int main() {
  const std::string text = chapter(3 * 1024 * 1024);
  std::vector<double> ours, floor, by_character;
  std::size_t sink = 0;
  for (int round = 0; round < 9; ++round) {
    auto start = Clock::now();
    sink += reduce_and_map(text);
    ours.push_back(ms_since(start));
    start = Clock::now();
    sink += copy_lines(text);
    floor.push_back(ms_since(start));
    start = Clock::now();
    sink += copy_characters(text);
    by_character.push_back(ms_since(start));
  }
  std::printf("prose of a %.1f MB chapter + 10,000 issues mapped: %.2f ms (mapping %.2f ms) vs copying pass %.2f ms, "
              "ratio %.2f (target <= 10) [%zu]\n",
              text.size() / 1048576.0, median(ours), last_map_ms, median(floor), median(ours) / median(floor), sink % 10);
  std::printf("  (a character-by-character copying pass takes %.2f ms: ratio %.2f against it)\n", median(by_character),
              median(ours) / median(by_character));

  // A French check end to end against the program alone on the same prose.
  const std::string french = chapter(24 * 1024);
  const Prose prose = build_prose_plain(french);
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "velmora-bench-prose.txt";
  if (!write_file_atomically(file, prose.text).ok()) return 1;
  // The program takes a second and its own time swings by a tenth or more from one run to the
  // next on a shared machine, more than all the check adds: the two take turns at going first,
  // so that neither always meets a machine the other left busier, over eight rounds. The
  // processor time this process itself spends (the prose, the file, reading the answer) shows
  // what the check adds without the program's swings.
  std::vector<double> check, alone, check_own, alone_own;
  std::size_t found = 0;
  bool failed = false;
  const auto time_check = [&] {
    const double own = own_cpu_ms();
    const auto start = Clock::now();
    auto issues = check_french_grammar(french, std::nullopt);
    check.push_back(ms_since(start));
    check_own.push_back(own_cpu_ms() - own);
    if (!issues.ok()) {
      std::fprintf(stderr, "%s\n", issues.error().c_str());
      failed = true;
      return;
    }
    found = issues->size();
  };
  const auto time_alone = [&] {
    const double own = own_cpu_ms();
    const auto start = Clock::now();
    auto run = run_process({.argv = {"grammalecte-cli", "-f", file.string(), "-j", "-ctx", "-wss"}});
    alone.push_back(ms_since(start));
    alone_own.push_back(own_cpu_ms() - own);
    if (!run.ok() || run->exit_code != 0) failed = true;
  };
  for (int round = 0; round < 8 && !failed; ++round) {
    if (round % 2 == 0) {
      time_check();
      time_alone();
    } else {
      time_alone();
      time_check();
    }
  }
  ::unlink(file.c_str());
  if (failed) return 1;
  std::printf("French check of %zu prose characters (%zu issues): %.1f ms vs grammalecte-cli alone %.1f ms, "
              "ratio %.3f (target <= 1.05)\n",
              prose.text.size(), found, median(check), median(alone), median(check) / median(alone));
  std::printf("  (processor time of this process: %.1f ms per check vs %.1f ms waiting for the program alone)\n",
              median(check_own), median(alone_own));
}
