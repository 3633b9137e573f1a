#pragma once
// MyThes thesauri: an index file (headword|offset) loaded once per process into a shared
// cache, and a data file from which only the entries asked for are read.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora {

// A loaded index, never changed once built, so any number of look-ups read it without a lock.
// Only the data file kept open beside it is swapped, under its own short lock.
class Thesaurus {
 public:
  struct OpenData;  // an open descriptor on the data file

  // The data file as it is now on disk. It stays open between look-ups and is used again only
  // while its path names the same unchanged file (device, inode, change time); a file replaced
  // or changed since is opened afresh, so callers always read what a new open would give.
  Result<std::shared_ptr<const OpenData>> open_data() const;

  // Offsets of the headword's entries in the data file, in the index's order (empty when the
  // headword is not listed). `headword` is already lower-cased.
  std::span<const std::uint64_t> offsets_of(std::string_view headword) const;
  std::size_t headword_count() const { return heads_.size(); }
  const std::filesystem::path& dat_path() const { return dat_path_; }
  bool latin1() const { return latin1_; }

  // Builds the index from the index file's bytes.
  static std::shared_ptr<const Thesaurus> parse(std::string_view index_bytes, std::filesystem::path dat_path);

 private:
  // The hash table holds only a tag and a headword number, so probing stays within a small,
  // cache-friendly array; the headword itself is compared only when the tags agree.
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t head = 0;  // headword number + 1; 0: empty
  };
  // Almost every headword is listed once: its offset is kept here, and only headwords listed
  // again have their offsets, in file order, in offsets_.
  struct Head {
    std::uint32_t word_start = 0;  // into words_
    std::uint32_t word_length = 0;
    std::uint32_t count = 0;
    std::uint32_t first = 0;  // into offsets_, when count > 1
    std::uint64_t offset = 0;  // the first listing's offset
  };
  std::string_view word_of(const Head& head) const {
    return std::string_view(words_).substr(head.word_start, head.word_length);
  }
  // The slot holding `word`, or the empty slot where it belongs.
  std::size_t find_slot(std::string_view word, std::uint64_t hash) const;

  std::string words_;  // every headword, back to back
  std::vector<Slot> slots_;  // open addressing, size a power of two, at most half full
  std::vector<Head> heads_;
  std::vector<std::uint64_t> offsets_;  // of headwords listed more than once
  std::filesystem::path dat_path_;
  bool latin1_ = false;
  mutable std::mutex data_mutex_;  // held only to read or replace data_
  mutable std::shared_ptr<const OpenData> data_;
};

struct Meaning {
  std::string category;
  std::vector<std::string> terms;
};

struct ThesaurusFiles {
  std::filesystem::path index;
  std::filesystem::path data;
};

// The forms of `word` to try, in order: the trimmed lower-case word, then simple inflections
// stripped for the five known languages.
std::vector<std::string> candidates(std::string_view word, std::string_view lang);

// The folders searched, in order: the user's extra folder, ~/.local/share/mythes, then the
// system folders.
std::vector<std::filesystem::path> thesaurus_folders(const std::optional<std::string>& extra_dir);

std::optional<ThesaurusFiles> find_files(std::string_view lang, const std::vector<std::filesystem::path>& folders);

// Latin-1 bytes map to the characters of the same number; otherwise UTF-8 with replacement.
std::string decode(std::string_view bytes, bool latin1);

// Reads and parses the index file without the cache.
Result<std::shared_ptr<const Thesaurus>> load_thesaurus(const ThesaurusFiles& files);

// Through the process-wide cache.
Result<std::shared_ptr<const Thesaurus>> get_thesaurus(std::string_view lang,
                                                       const std::vector<std::filesystem::path>& folders);

// The meanings of every entry of the form, in index order.
Result<std::vector<Meaning>> lookup_exact(const Thesaurus& thesaurus, std::string_view form);

// The command bodies, with the folders given.
Result<Json> thesaurus_lookup(std::string_view word, std::string_view lang,
                              const std::vector<std::filesystem::path>& folders);
Json thesaurus_languages(const std::vector<std::filesystem::path>& folders);

Json meanings_to_json(const std::vector<Meaning>& meanings);

}  // namespace velmora
