// Loading Debian's French and English thesauri and looking words up, against the MyThes
// C++ library on the same files and the same words in the same run.
#include <cstdio>  // the reference header needs FILE declared first
#include <mythes.hxx>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "lang/thesaurus.hpp"
#include "util/file_io.hpp"
#include "../support/timing.hpp"

using namespace velmora;
using namespace velmora::bench;

namespace {

// Every 37th headword of the index, as written there.
std::vector<std::string> sample_words(const std::string& idx_path) {
  // Walks the index line by line. A last line without '\n' still counts, because end is then the
  // file size.
  auto bytes = read_file(idx_path);
  std::vector<std::string> words;
  std::size_t pos = 0, line = 0;
  while (pos < bytes->size()) {
    std::size_t end = bytes->find('\n', pos);
    if (end == std::string::npos) end = bytes->size();
    const std::string text = bytes->substr(pos, end - pos);
    if (line++ >= 2 && line % 37 == 0) words.push_back(text.substr(0, text.rfind('|')));
    pos = end + 1;
  }
  return words;
}

// Times one language's files, first the cold load and then warm look-ups of the same sampled
// words, against MyThes.
void compare(const char* label, const std::string& idx, const std::string& dat) {
  const ThesaurusFiles files{idx, dat};
  std::vector<double> ours_load, theirs_load;
  // Every round loads from scratch. A failed load ends the program with status 1.
  for (int round = 0; round < 9; ++round) {
    auto start = Clock::now();
    auto loaded = load_thesaurus(files);
    ours_load.push_back(ms_since(start));
    if (!loaded.ok()) std::exit(1);
    start = Clock::now();
    { MyThes reference(idx.c_str(), dat.c_str()); }
    theirs_load.push_back(ms_since(start));
  }

  const std::vector<std::string> words = sample_words(idx);
  // A single loaded copy of each is reused for all look-up rounds, which is what makes them warm.
  auto thesaurus = *load_thesaurus(files);
  MyThes reference(idx.c_str(), dat.c_str());
  std::vector<double> ours_lookup, theirs_lookup;
  std::size_t our_meanings = 0, their_meanings = 0;
  for (int round = 0; round < 7; ++round) {
    // The counts are reset each round, so the printed meanings belong to one pass over the words.
    our_meanings = their_meanings = 0;
    auto start = Clock::now();
    for (const auto& word : words) {
      auto meanings = lookup_exact(*thesaurus, word);
      our_meanings += meanings->size();
    }
    ours_lookup.push_back(ms_since(start));
    start = Clock::now();
    for (const auto& word : words) {
      mentry* entries = nullptr;
      // Lookup returns the number of meanings. A negative or zero count adds nothing, thanks to
      // std::max.
      const int count = reference.Lookup(word.c_str(), static_cast<int>(word.size()), &entries);
      their_meanings += static_cast<std::size_t>(std::max(count, 0));
      // Frees the entries this look-up allocated, so memory does not build up across rounds.
      reference.CleanUpAfterLookup(&entries, count);
    }
    theirs_lookup.push_back(ms_since(start));
  }
  // A ratio below 1 means this code was faster than MyThes.
  const double load_ratio = median(ours_load) / median(theirs_load);
  const double lookup_ratio = median(ours_lookup) / median(theirs_lookup);
  std::printf("%s cold load: %.2f ms vs MyThes %.2f ms, ratio %.2f (target <= 1.0)\n", label, median(ours_load),
              median(theirs_load), load_ratio);
  std::printf("%s %zu warm look-ups: %.2f ms vs MyThes %.2f ms, ratio %.2f (target <= 1.0); meanings %zu vs %zu\n",
              label, words.size(), median(ours_lookup), median(theirs_lookup), lookup_ratio, our_meanings,
              their_meanings);
}

}  // namespace

int main() {
  // These are the Debian package paths. A missing file makes load_thesaurus fail and ends the run
  // with status 1.
  compare("fr", "/usr/share/mythes/thes_fr.idx", "/usr/share/mythes/thes_fr.dat");
  compare("en", "/usr/share/mythes/th_en_US_v2.idx", "/usr/share/mythes/th_en_US_v2.dat");
}
