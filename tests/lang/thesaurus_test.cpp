/*
 * Tests the MyThes thesaurus code: inflection candidates, finding index and data pairs across
 * folders, parsing index and data files, Latin-1 decoding, caching, and failure messages. Each
 * test builds pairs in temporary folders with write_pair, which computes every headword's byte
 * offset into the data file so the lookup functions can read the entries back. terms_of flattens a
 * lookup result into one list of terms. Every test passes its own folder list, except
 * DebianThesauri, which reads the installed /usr/share/mythes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "lang/thesaurus.hpp"
#include "support/temp_folder.hpp"

namespace velmora {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

// One data-file entry: the header holds the headword and its meaning count separated by '|', the
// lines follow it, and indexed_as lets the index name the entry differently from its header.
struct Entry {
  std::string header;               // "mot|2"
  std::vector<std::string> lines;   // meaning lines
  std::string indexed_as;           // headword written in the index (empty: from the header)
};

// Writes a MyThes pair "<stem>.idx"/"<stem>.dat" with offsets computed from the entries.
void write_pair(const fs::path& folder, const std::string& stem, const std::vector<Entry>& entries,
                const std::string& encoding = "UTF-8", const std::string& extra_index_lines = "") {
  // The data file starts with the encoding line, so the first entry's offset is the encoding's
  // length plus one: 6 for "UTF-8".
  std::string dat = encoding + "\n";
  // The index header is the encoding, then the entry count; the count is always the number of
  // entries, whatever extra lines are added later.
  std::string idx = encoding + "\n" + std::to_string(entries.size()) + "\n";
  for (const Entry& entry : entries) {
    // The headword is everything before the header's last '|': "mot|2" gives "mot". A header with
    // no '|' makes rfind return npos, and substr(0, npos) keeps it whole.
    const std::string word = entry.indexed_as.empty() ? entry.header.substr(0, entry.header.rfind('|')) : entry.indexed_as;
    // The offset is taken before the entry is appended, so it points at the entry's header line.
    idx += word + "|" + std::to_string(dat.size()) + "\n";
    dat += entry.header + "\n";
    for (const auto& line : entry.lines) dat += line + "\n";
  }
  // Extra index lines go after the counted entries, so tests can add lines that the count does not
  // cover.
  testing::put(folder / (stem + ".idx"), idx + extra_index_lines);
  testing::put(folder / (stem + ".dat"), dat);
}

// Meanings keep their order, and each meaning's terms keep theirs.
std::vector<std::string> terms_of(const Json& result) {
  std::vector<std::string> out;
  for (const auto& meaning : result["meanings"]) {
    for (const auto& term : meaning["terms"]) out.push_back(term.get<std::string>());
  }
  return out;
}

// candidates trims and lowers the word, then adds the forms of that language's inflection rules. A
// language it does not know ("pt") or one written in capitals ("FR") gives only the lowered word.
TEST(Thesaurus, CandidatesStripSimpleInflections) {
  using List = std::vector<std::string>;
  const std::vector<std::tuple<const char*, const char*, List>> cases = {
      {" Chevaux ", "fr", {"chevaux", "cheval", "chevau"}},
      {"bateaux", "fr", {"bateaux", "bateau", "bateal"}},
      {"stories", "en", {"stories", "story", "stori", "storie"}},
      {"gatti", "it", {"gatti", "gatto", "gatte"}},
      {"luces", "es", {"luces", "luz", "luc", "luce"}},
      {"Häusern", "de", {"häusern", "häuser", "häuser"}},
      {"stories", "pt", {"stories"}},
      {"Chevaux", "FR", {"chevaux"}},
      {"s", "fr", {"s"}},  // an empty form is never a candidate
      {"  ", "en", {""}},
      {"ÉTÉS", "fr", {"étés", "été"}},
  };
  for (const auto& [word, lang, expected] : cases) {
    List want = expected;
    // Adjacent duplicates are dropped from the expectation because candidates lists each form
    // once: "häuser" appears twice in the German case and is expected once.
    want.erase(std::unique(want.begin(), want.end()), want.end());
    EXPECT_EQ(candidates(word, lang), want) << word << " " << lang;
  }
}

TEST(Thesaurus, FindsFilesByStemThenListingFolderByFolder) {
  // Only extra and second are searched as folders; empty holds a pair in its subfolder sub,
  // reached only by the path tests below.
  TempFolder extra, second, empty;
  const Entry entry{"mot|1", {"-|terme"}};
  write_pair(second.path(), "thes_fr", {entry});
  write_pair(second.path(), "th_fr_ZZ", {entry});
  write_pair(extra.path(), "th_fr_CA", {entry});
  write_pair(extra.path(), "th_fr_BE", {entry});
  testing::put(extra / "th_fr_AA.idx", "UTF-8\n0\n");  // no data file beside it: passed over
  write_pair(extra.path(), "th_pt_PT", {entry});
  write_pair(extra.path(), "th_FR_X", {entry});
  write_pair(extra.path(), "th_*_Y", {entry});
  write_pair(extra.path(), "th_.._x", {entry});
  fs::create_directories(second / "th_de_DE_v2.idx");  // a folder, not a file
  testing::put(second / "th_de_DE_v2.dat", "");
  write_pair(empty.path() / "sub", "th_en_US", {entry});

  const std::vector<fs::path> folders = {extra.path(), second.path()};
  // found maps a code to "folder/filename" of the chosen index, or "-" when there is none, and
  // checks that index and data sit side by side with the same stem.
  const auto found = [&](const std::string& lang) -> std::string {
    auto files = find_files(lang, folders);
    if (!files) return "-";
    EXPECT_EQ(files->data.parent_path(), files->index.parent_path());
    EXPECT_EQ(files->data.stem(), files->index.stem());
    return files->index.parent_path() == extra.path() ? "extra/" + files->index.filename().string()
                                                      : "second/" + files->index.filename().string();
  };
  EXPECT_EQ(found("fr"), "extra/th_fr_BE.idx");  // listing of the first folder beats stems of the next
  EXPECT_EQ(found("pt"), "extra/th_pt_PT.idx");
  EXPECT_EQ(found("FR"), "extra/th_FR_X.idx");
  // The only German pair has a folder where its index should be, so it is not taken.
  EXPECT_EQ(found("de"), "-");
  // Codes are matched literally: no wildcard, no path.
  EXPECT_EQ(found("*"), "extra/th_*_Y.idx");
  EXPECT_EQ(found("f?"), "-");
  EXPECT_EQ(found("f*"), "-");
  EXPECT_EQ(found(".."), "extra/th_.._x.idx");
  // A code that is really a relative path to the pair in empty/sub still finds nothing.
  EXPECT_EQ(found("../" + empty.path().filename().string() + "/sub/th_en"), "-");
  EXPECT_EQ(found("fr/.."), "-");
  // A folder written as "sub/../sub" is searched as given and finds its pair.
  EXPECT_FALSE(find_files("en", {empty.path() / "sub/../sub"}) == std::nullopt);

  // Stems first within a folder, in the table's order.
  write_pair(extra.path(), "th_fr_FR", {entry});
  // th_fr_FR_v2 beats both th_fr_FR and the listed th_fr_BE, so the stem table ranks the _v2 name
  // before the plain one.
  write_pair(extra.path(), "th_fr_FR_v2", {entry});
  EXPECT_EQ(found("fr"), "extra/th_fr_FR_v2.idx");

  // Nothing installed anywhere.
  EXPECT_EQ(thesaurus_languages({}), Json::array());
  EXPECT_EQ(thesaurus_languages({empty.path(), extra / "absent"}), Json::array());
  // Only fr is reported, with its index path: the pairs coded pt, FR, * and .. in extra are not
  // listed.
  EXPECT_EQ(thesaurus_languages(folders), Json::array({Json::array({"fr", (extra / "th_fr_FR_v2.idx").string()})}));
}

TEST(Thesaurus, ReadsEntriesAsTheFilesSay) {
  TempFolder folder;
  // Each entry below tests one rule of the data reader; the extra index lines test the index
  // reader.
  write_pair(folder.path(), "th_fr_T",
             {
                 {"maison|2", {"(nom)|maison|  |demeure (générique)|", "(nom)|foyer"}},
                 {"Maison|1", {"|logis"}, "MAISON"},  // listed twice: both entries, in index order
                 {"court|3", {"(adj)|bref", "(adj)|petit"}},  // count larger than what follows
                 {"seul|3", {"|unique", "sans barre", "|isolé"}},
                 {"vide|2", {"(x)|  |", "(y)|plein"}},
                 {"sansnombre|x", {"|rien"}},
                 {"dernier|999999999999999999", {"|fin"}},  // far larger than the file: read to its end
             },
             "UTF-8", "a|b|120\n+plus|+5\nsans barre\nbad|12x\n");
  const std::vector<fs::path> folders = {folder.path()};
  auto thesaurus = get_thesaurus("fr", folders);
  ASSERT_TRUE(thesaurus.ok()) << thesaurus.error();
  // The offset is the text after the last '|', so the line "a|b|120" gives the headword "a|b"; a
  // leading '+' is accepted, and the line without '|' adds nothing.
  EXPECT_EQ((*thesaurus)->offsets_of("a|b").size(), 1u);
  EXPECT_EQ((*thesaurus)->offsets_of("a|b")[0], 120u);
  EXPECT_EQ((*thesaurus)->offsets_of("+plus")[0], 5u);
  // An offset with trailing characters, such as "12x", gives no entry.
  EXPECT_TRUE((*thesaurus)->offsets_of("bad").empty());

  // The query is trimmed and lowered, and the plural "maisons" falls back to "maison". Both index
  // lines, maison and MAISON, are read, giving three meanings. Blank terms and the trailing empty
  // field are dropped.
  auto maison = thesaurus_lookup("  MAISONS ", "fr", folders);
  ASSERT_TRUE(maison.ok()) << maison.error();
  EXPECT_EQ(maison->dump(),
            R"j({"matched":"maison","meanings":[{"category":"(nom)","terms":["maison","demeure (générique)"]},)j"
            R"j({"category":"(nom)","terms":["foyer"]},{"category":"","terms":["logis"]}]})j");

  // "court|3" runs into the next entry's header, which becomes its third meaning line.
  auto court = thesaurus_lookup("court", "fr", folders);
  ASSERT_TRUE(court.ok());
  EXPECT_EQ(terms_of(*court), (std::vector<std::string>{"bref", "petit", "3"}));
  // The overrun line "seul|3" splits into the category "seul" and the term "3".
  EXPECT_EQ((*court)["meanings"][2]["category"], "seul");

  // seul skips its line without a '|'; vide drops a meaning whose terms are all blank; sansnombre
  // has a count that is not a number and so yields no meanings; absent is not in the index.
  const std::vector<std::pair<const char*, std::vector<std::string>>> words = {
      {"seul", {"unique", "isolé"}},
      {"vide", {"plein"}},
      {"sansnombre", {}},
      {"dernier", {"fin"}},
      {"absent", {}},
  };
  for (const auto& [word, terms] : words) {
    auto result = thesaurus_lookup(word, "fr", folders);
    ASSERT_TRUE(result.ok()) << word;
    EXPECT_EQ(terms_of(*result), terms) << word;
    // matched is null exactly when no terms came back, so an entry that is found but has no usable
    // meanings reports no match.
    EXPECT_EQ((*result)["matched"].is_null(), terms.empty()) << word;
  }
}

TEST(Thesaurus, Latin1Files) {
  // Three spellings of a Latin-1 encoding name must all decode the files as Latin-1.
  for (const std::string encoding : {"ISO8859-1", "iso-8859-15", "x-latin1"}) {
    TempFolder folder;
    // The term ends in byte 0xA0, a no-break space in Latin-1, which must be trimmed like any
    // other space.
    write_pair(folder.path(), "th_fr_L", {{"\xE9t\xE9|1", {"(nom)|\xE9t\xE9|saison chaude\xA0"}}}, encoding);
    // The uppercase UTF-8 query matches the Latin-1 headword only after the headword is decoded
    // and the query lowered.
    auto result = thesaurus_lookup("ÉTÉ", "fr", {folder.path()});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->dump(), R"j({"matched":"été","meanings":[{"category":"(nom)","terms":["été","saison chaude"]}]})j")
        << encoding;
  }
  // With true the bytes are read as Latin-1; with false they are read as UTF-8, and the invalid
  // byte becomes U+FFFD.
  EXPECT_EQ(decode("caf\xE9", true), "café");
  EXPECT_EQ(decode("caf\xE9", false), "caf\xEF\xBF\xBD");
}

TEST(Thesaurus, IndexIsCachedDataIsReadAfresh) {
  TempFolder folder;
  write_pair(folder.path(), "th_en_C", {{"cat|1", {"(noun)|feline"}}});
  const std::vector<fs::path> folders = {folder.path()};
  auto first = get_thesaurus("en", folders);
  ASSERT_TRUE(first.ok());
  auto again = get_thesaurus("en", folders);
  // Both calls return the same object, so the parsed index is cached and not rebuilt.
  EXPECT_EQ(first->get(), again->get());

  // A new index on disk is not seen; a changed data file is.
  write_pair(folder.path(), "th_en_C", {{"dog|1", {"(noun)|hound"}}});
  auto dog = thesaurus_lookup("dog", "en", folders);
  ASSERT_TRUE(dog.ok());
  EXPECT_TRUE((*dog)["matched"].is_null());
  auto cat = thesaurus_lookup("cat", "en", folders);  // same offset, new data
  ASSERT_TRUE(cat.ok());
  EXPECT_EQ(terms_of(*cat), (std::vector<std::string>{"hound"}));

  fs::remove(folder / "th_en_C.dat");
  // A dangling symlink makes the data file look absent, so the lookup reports no thesaurus even
  // though an index is cached.
  fs::create_symlink(folder / "missing.dat", folder / "th_en_C.dat");  // the pair now looks absent
  auto gone = thesaurus_lookup("cat", "en", folders);
  ASSERT_FALSE(gone.ok());
  EXPECT_THAT(gone.error(), ::testing::StartsWith("Aucun thésaurus MyThes trouvé pour « en »"));
  fs::remove(folder / "th_en_C.dat");
  // An empty data file makes the pair present again, so get_thesaurus succeeds from the cache.
  testing::put(folder / "th_en_C.dat", "");
  auto cached = get_thesaurus("en", folders);
  ASSERT_TRUE(cached.ok());
  fs::remove(folder / "th_en_C.dat");
  // The data file is removed after the thesaurus was obtained; the lookup fails with the OS error,
  // which shows the data file is opened on each lookup.
  auto unreadable = lookup_exact(**cached, "cat");
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error(), "No such file or directory (os error 2)");
}

TEST(Thesaurus, Failures) {
  TempFolder empty;
  auto none = thesaurus_lookup("mot", "pt", {empty.path()});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(),
            "Aucun thésaurus MyThes trouvé pour « pt » (paquet mythes-pt, ou dossier personnalisé dans les paramètres).");
  // A missing index fails with "Lecture de" plus its path and the OS error.
  auto missing = load_thesaurus({empty / "th_x.idx", empty / "th_x.dat"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Lecture de " + (empty / "th_x.idx").string() + ": No such file or directory (os error 2)");

  // Indexes cut short have no entries.
  for (const std::string index : {"", "UTF-8", "UTF-8\n", "UTF-8\n3", "UTF-8\n3\n"}) {
    auto thesaurus = Thesaurus::parse(index, empty / "x.dat");
    EXPECT_EQ(thesaurus->headword_count(), 0u) << index;
  }
  // Trailing carriage returns after the offset are ignored.
  EXPECT_EQ(Thesaurus::parse("UTF-8\n1\nmot|0\r\r", "x")->offsets_of("mot").size(), 1u);
  // Invalid UTF-8 in an index headword is replaced with U+FFFD, so the entry is found under the
  // replaced form.
  EXPECT_EQ(Thesaurus::parse("UTF-8\n1\nm\xFFt|0", "x")->offsets_of("m\xEF\xBF\xBDt").size(), 1u);
}

TEST(Thesaurus, FoldersInSearchOrder) {
  // The custom folder is trimmed and searched first, ahead of at least five standard folders.
  const auto folders = thesaurus_folders(std::string("  /mes/thesaurus  "));
  ASSERT_GE(folders.size(), 6u);
  EXPECT_EQ(folders.front(), "/mes/thesaurus");
  EXPECT_EQ(folders.back(), "/opt/homebrew/share/mythes");
  // A custom folder of blanks counts as none.
  EXPECT_EQ(thesaurus_folders(std::string("  ")).front(), thesaurus_folders(std::nullopt).front());
}

// This test needs Debian's mythes packages installed in /usr/share/mythes.
TEST(Thesaurus, DebianThesauri) {
  const std::vector<fs::path> system = {"/usr/share/mythes"};
  auto cheval = thesaurus_lookup(" Chevaux ", "fr", system);
  ASSERT_TRUE(cheval.ok()) << cheval.error();
  EXPECT_EQ((*cheval)["matched"], "cheval");
  EXPECT_FALSE((*cheval)["meanings"].empty());
  auto story = thesaurus_lookup("stories", "en", system);
  ASSERT_TRUE(story.ok()) << story.error();
  EXPECT_EQ((*story)["matched"], "story");
  EXPECT_THAT(terms_of(*story), ::testing::Contains("narrative"));
  // fr is expected from thes_fr.idx and en from th_en_US_v2.idx, in that order.
  EXPECT_EQ(thesaurus_languages(system),
            Json::parse(R"([["fr", "/usr/share/mythes/thes_fr.idx"], ["en", "/usr/share/mythes/th_en_US_v2.idx"]])"));
}

}  // namespace
}  // namespace velmora
