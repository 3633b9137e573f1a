#include "lang/thesaurus.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "lang/unicode_text.hpp"
#include "util/file_io.hpp"
#include "util/system_error.hpp"
#include "util/utf8.hpp"

namespace velmora {

// ---- the index ---------------------------------------------------------------------------

namespace {

// A quick hash for short words (8 bytes at a time, then a final mix).
std::uint64_t hash_word(std::string_view word) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ word.size();
  std::size_t i = 0;
  for (; i + 8 <= word.size(); i += 8) {
    std::uint64_t k;
    std::memcpy(&k, word.data() + i, 8);
    h = (h ^ k) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  if (i < word.size()) {
    std::uint64_t k = 0;
    std::memcpy(&k, word.data() + i, word.size() - i);
    h = (h ^ k) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  h ^= h >> 29;
  h *= 0x94D049BB133111EBull;
  h ^= h >> 32;
  return h;
}

std::uint32_t tag_of(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

}  // namespace

std::size_t Thesaurus::find_slot(std::string_view word, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  const std::uint32_t tag = tag_of(hash);
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.head == 0) return i;
    if (slot.tag == tag && word_of(heads_[slot.head - 1]) == word) return i;
  }
}

std::span<const std::uint64_t> Thesaurus::offsets_of(std::string_view headword) const {
  if (slots_.empty()) return {};
  const Slot& slot = slots_[find_slot(headword, hash_word(headword))];
  if (slot.head == 0) return {};
  const Head& head = heads_[slot.head - 1];
  if (head.count == 1) return std::span<const std::uint64_t>(&head.offset, 1);
  return std::span<const std::uint64_t>(offsets_).subspan(head.first, head.count);
}

namespace {

// The offset field of an index line: decimal digits, one leading "+" allowed, no overflow.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The text after an index line's last "|": the common plain digits are read directly.
std::optional<std::uint64_t> parse_offset_field(std::string_view field) {
  if (!field.empty() && field.size() <= 19 &&
      std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::uint64_t value = 0;
    for (char c : field) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return value;
  }
  return parse_unsigned(trim_white_space(field));
}

bool declares_latin1(std::string_view first_line) {
  const std::string upper = unicode_upper(trim_white_space(to_valid_utf8(first_line)));
  return upper.starts_with("ISO8859") || upper.starts_with("ISO-8859") || upper.find("LATIN") != std::string::npos;
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (unsigned char c : bytes) append_utf8(out, c);
  return out;
}

// Appends the lower-case form of `word` to `arena`.
void append_lower(std::string& arena, std::string_view word) {
  const std::size_t start = arena.size();
  unsigned char high = 0;
  arena.resize(start + word.size());
  char* out = arena.data() + start;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(word[i]);
    high |= c;
    out[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  if (high >= 0x80) {  // not ASCII: full Unicode lower case
    arena.resize(start);
    append_unicode_lower(arena, word);
  }
}

}  // namespace

std::string decode(std::string_view bytes, bool latin1) {
  if (latin1) return latin1_to_utf8(bytes);
  return to_valid_utf8(bytes);
}

std::shared_ptr<const Thesaurus> Thesaurus::parse(std::string_view bytes, std::filesystem::path dat_path) {
  auto thesaurus = std::make_shared<Thesaurus>();
  Thesaurus& t = *thesaurus;
  t.dat_path_ = std::move(dat_path);
  const std::size_t first_end = bytes.find('\n');
  t.latin1_ = declares_latin1(bytes.substr(0, first_end));
  if (first_end == std::string_view::npos) return thesaurus;
  const std::size_t second_end = bytes.find('\n', first_end + 1);  // the entry count: not trusted
  if (second_end == std::string_view::npos) return thesaurus;

  const bool latin1 = t.latin1_;
  // Ill-formed UTF-8 needs no pass of its own: lower-casing a headword replaces it, and in the
  // offset field it cannot read as a digit.
  const std::string_view body = bytes.substr(second_end + 1);

  // Sized from the lines actually present, so the table never grows while loading.
  std::size_t lines = 1;
  for (const char* at = body.data(); (at = static_cast<const char*>(std::memchr(at, '\n', body.data() + body.size() - at)));
       ++at) {
    ++lines;
  }
  t.slots_.assign(std::bit_ceil(std::max<std::size_t>(lines + lines / 2, 16)), Slot{});  // at most 2/3 full
  t.words_.reserve(body.size());

  // One pass through the file. The table is too large for the cache, so each line's slot is
  // fetched while the next few lines are read, and the line is placed once it has arrived;
  // lines are placed in file order all the same.
  struct Pending {
    std::uint32_t word_start;
    std::uint32_t word_length;
    std::uint64_t hash;
    std::uint64_t offset;
  };
  constexpr std::size_t kAhead = 8;
  Pending ring[kAhead];
  std::size_t queued = 0;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> repeats;  // (headword, offset) listed again
  t.heads_.reserve(lines);
  const std::size_t mask = t.slots_.size() - 1;
  const auto place = [&](const Pending& entry) {
    const std::string_view word = std::string_view(t.words_).substr(entry.word_start, entry.word_length);
    Slot& slot = t.slots_[t.find_slot(word, entry.hash)];
    if (slot.head == 0) {
      slot.tag = tag_of(entry.hash);
      slot.head = static_cast<std::uint32_t>(t.heads_.size() + 1);
      t.heads_.push_back(Head{entry.word_start, entry.word_length, 1, 0, entry.offset});
    } else {
      ++t.heads_[slot.head - 1].count;
      repeats.emplace_back(slot.head - 1, entry.offset);
    }
  };

  std::string decoded;
  std::size_t pos = 0;
  while (pos < body.size()) {
    const std::size_t feed = body.find('\n', pos);
    std::string_view line = body.substr(pos, feed == std::string_view::npos ? std::string_view::npos : feed - pos);
    pos = feed == std::string_view::npos ? body.size() : feed + 1;
    if (latin1) {
      decoded = latin1_to_utf8(line);
      line = decoded;
    }
    while (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t bar = line.rfind('|');
    if (bar == std::string_view::npos) continue;
    const auto offset = parse_offset_field(line.substr(bar + 1));
    if (!offset) continue;
    const std::size_t word_start = t.words_.size();
    append_lower(t.words_, line.substr(0, bar));
    const std::size_t word_length = t.words_.size() - word_start;
    if (t.words_.size() > UINT32_MAX) {  // beyond any real thesaurus: the rest is not indexed
      t.words_.resize(word_start);
      break;
    }
    const Pending entry{static_cast<std::uint32_t>(word_start), static_cast<std::uint32_t>(word_length),
                        hash_word(std::string_view(t.words_).substr(word_start)), *offset};
    __builtin_prefetch(&t.slots_[entry.hash & mask]);
    if (queued >= kAhead) place(ring[queued % kAhead]);
    ring[queued % kAhead] = entry;
    ++queued;
  }
  for (std::size_t i = queued > kAhead ? queued - kAhead : 0; i < queued; ++i) place(ring[i % kAhead]);

  if (!repeats.empty()) {
    std::uint32_t next = 0;
    for (Head& head : t.heads_) {
      if (head.count == 1) continue;
      head.first = next;
      next += head.count;
    }
    t.offsets_.resize(next);
    for (Head& head : t.heads_) {
      if (head.count == 1) continue;
      t.offsets_[head.first] = head.offset;
      head.count = 1;  // counts again while the repeats are placed
    }
    for (const auto& [index, offset] : repeats) {
      Head& head = t.heads_[index];
      t.offsets_[head.first + head.count++] = offset;
    }
  }
  return thesaurus;
}

// ---- candidates and files ------------------------------------------------------------------

namespace {

struct SuffixRule {
  std::string_view suffix;
  std::string_view replacement;
};

std::span<const SuffixRule> rules_for(std::string_view lang) {
  static const SuffixRule fr[] = {{"eaux", "eau"}, {"aux", "al"}, {"s", ""}, {"x", ""}, {"e", ""}};
  static const SuffixRule en[] = {{"ies", "y"}, {"es", ""}, {"s", ""}, {"ed", ""}, {"ing", ""}};
  static const SuffixRule es[] = {{"ces", "z"}, {"es", ""}, {"s", ""}};
  static const SuffixRule it[] = {{"i", "o"}, {"e", "a"}, {"i", "e"}};
  static const SuffixRule de[] = {{"en", ""}, {"n", ""}, {"e", ""}, {"s", ""}};
  if (lang == "fr") return fr;
  if (lang == "en") return en;
  if (lang == "es") return es;
  if (lang == "it") return it;
  if (lang == "de") return de;
  return {};
}

std::span<const std::string_view> stems_for(std::string_view lang) {
  static const std::string_view fr[] = {"thes_fr", "th_fr_FR_v2", "th_fr_FR"};
  static const std::string_view en[] = {"th_en_US_v2", "th_en_GB_v2", "th_en_US", "th_en_GB"};
  static const std::string_view es[] = {"th_es_ES_v2", "th_es_ES"};
  static const std::string_view it[] = {"th_it_IT_v2", "th_it_IT"};
  static const std::string_view de[] = {"th_de_DE_v2", "th_de_DE", "th_de_AT_v2", "th_de_CH_v2"};
  if (lang == "fr") return fr;
  if (lang == "en") return en;
  if (lang == "es") return es;
  if (lang == "it") return it;
  if (lang == "de") return de;
  return {};
}

bool is_regular_file_followed(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The folder's "th_<lang>_*.idx" files with a ".dat" beside them, in name order. Names are
// compared with a literal prefix and suffix, so nothing in `lang` acts as a pattern.
std::optional<ThesaurusFiles> find_by_listing(const std::filesystem::path& folder, std::string_view lang) {
  const std::string prefix = "th_" + std::string(lang) + "_";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() >= prefix.size() + 4 && name.starts_with(prefix) && name.ends_with(".idx")) {
      names.emplace_back(name);
    }
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    ThesaurusFiles files{folder / name, folder / (name.substr(0, name.size() - 4) + ".dat")};
    if (is_regular_file_followed(files.index) && is_regular_file_followed(files.data)) return files;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> candidates(std::string_view word, std::string_view lang) {
  const std::string base = unicode_lower(trim_white_space(word));
  std::vector<std::string> out{base};
  for (const SuffixRule& rule : rules_for(lang)) {
    if (!base.ends_with(rule.suffix)) continue;
    std::string form = base.substr(0, base.size() - rule.suffix.size());
    form += rule.replacement;
    if (!form.empty() && std::find(out.begin(), out.end(), form) == out.end()) out.push_back(std::move(form));
  }
  return out;
}

std::vector<std::filesystem::path> thesaurus_folders(const std::optional<std::string>& extra_dir) {
  std::vector<std::filesystem::path> folders;
  if (extra_dir) {
    const std::string_view trimmed = trim_white_space(*extra_dir);
    if (!trimmed.empty()) folders.emplace_back(std::string(trimmed));
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    folders.push_back(std::filesystem::path(home) / ".local/share/mythes");
  }
  for (const char* system : {"/usr/share/mythes", "/usr/share/myspell/dicts", "/usr/share/myspell",
                             "/usr/local/share/mythes", "/opt/homebrew/share/mythes"}) {
    folders.emplace_back(system);
  }
  return folders;
}

std::optional<ThesaurusFiles> find_files(std::string_view lang, const std::vector<std::filesystem::path>& folders) {
  // A language code is a name part, never a path: "../x" or "fr/.." must not leave the folder.
  if (lang.find('/') != std::string_view::npos || lang.find('\0') != std::string_view::npos) return std::nullopt;
  for (const auto& folder : folders) {
    for (std::string_view stem : stems_for(lang)) {
      ThesaurusFiles files{folder / (std::string(stem) + ".idx"), folder / (std::string(stem) + ".dat")};
      if (is_regular_file_followed(files.index) && is_regular_file_followed(files.data)) return files;
    }
    if (auto found = find_by_listing(folder, lang)) return found;
  }
  return std::nullopt;
}

// ---- loading and the cache -----------------------------------------------------------------

Result<std::shared_ptr<const Thesaurus>> load_thesaurus(const ThesaurusFiles& files) {
  auto bytes = read_file(files.index);
  if (!bytes.ok()) return make_error("Lecture de " + to_valid_utf8(files.index.string()) + ": " + bytes.error());
  return Thesaurus::parse(*bytes, files.data);
}

namespace {

struct ThesaurusCache {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<const Thesaurus>> by_index_path;
};

ThesaurusCache& cache() {
  static ThesaurusCache instance;
  return instance;
}

}  // namespace

Result<std::shared_ptr<const Thesaurus>> get_thesaurus(std::string_view lang,
                                                       const std::vector<std::filesystem::path>& folders) {
  const auto files = find_files(lang, folders);
  if (!files) {
    const std::string code(lang);
    return make_error("Aucun thésaurus MyThes trouvé pour « " + code + " » (paquet mythes-" + code +
                      ", ou dossier personnalisé dans les paramètres).");
  }
  const std::string key = to_valid_utf8(files->index.string());
  ThesaurusCache& shared = cache();
  {
    std::lock_guard lock(shared.mutex);
    if (auto it = shared.by_index_path.find(key); it != shared.by_index_path.end()) return it->second;
  }
  // Read and parsed without the lock: another look-up may load the same index meanwhile, and
  // the later insertion simply wins.
  auto loaded = load_thesaurus(*files);
  if (!loaded.ok()) return loaded;
  std::lock_guard lock(shared.mutex);
  shared.by_index_path[key] = *loaded;
  return loaded;
}

// ---- reading entries -----------------------------------------------------------------------

namespace {

bool is_ascii(std::string_view bytes) {
  std::size_t i = 0;
  for (std::uint64_t word; i + 8 <= bytes.size(); i += 8) {
    std::memcpy(&word, bytes.data() + i, 8);
    if ((word & 0x8080808080808080ull) != 0) return false;
  }
  for (; i < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
  }
  return true;
}

// Reads lines from an offset of the data file through a fixed buffer.
class EntryReader {
 public:
  EntryReader(int fd, std::uint64_t offset) : fd_(fd), position_(offset) {}

  // The next line without its trailing white space, valid until the next call; nothing at the
  // end of the file.
  Result<std::optional<std::string_view>> next_line(bool latin1) {
    pending_.clear();
    for (;;) {
      if (start_ == end_) {
        if (eof_) break;
        // Most entries are a few hundred bytes: reads start small and double up to the buffer.
        const std::size_t want = std::min(sizeof buffer_, kFirstRead << std::min(reads_++, 4));
        const ssize_t n = ::pread(fd_, buffer_, want, static_cast<off_t>(position_));
        if (n < 0) {
          if (errno == EINTR) continue;
          return make_error(last_system_error_text());
        }
        if (n == 0) {
          eof_ = true;
          break;
        }
        position_ += static_cast<std::uint64_t>(n);
        start_ = 0;
        end_ = static_cast<std::size_t>(n);
      }
      const char* begin = buffer_ + start_;
      const void* feed = std::memchr(begin, '\n', end_ - start_);
      const std::size_t take = feed ? static_cast<const char*>(feed) - begin + 1 : end_ - start_;
      start_ += take;
      if (feed && pending_.empty()) return finish(std::string_view(begin, take), latin1);  // whole line in the buffer
      pending_.append(begin, take);
      if (feed) break;
    }
    if (pending_.empty()) return std::optional<std::string_view>();
    return finish(pending_, latin1);
  }

 private:
  std::optional<std::string_view> finish(std::string_view bytes, bool latin1) {
    if (latin1 ? !is_ascii(bytes) : !is_valid_utf8(bytes)) {
      decoded_ = decode(bytes, latin1);
      bytes = decoded_;
    }
    return trim_white_space_end(bytes);
  }

  static constexpr std::size_t kFirstRead = 512;
  int fd_;
  std::uint64_t position_;
  int reads_ = 0;
  char buffer_[8192];
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  std::string pending_;  // a line that runs past the buffer
  std::string decoded_;
};

// How many "|" the text holds, eight bytes at a time: a byte equal to "|" is the one whose
// difference from it is zero, found exactly (without borrows between bytes) by the high bit.
std::size_t count_bars(std::string_view text) {
  constexpr std::uint64_t kBars = 0x7C7C7C7C7C7C7C7Cull, kLow7 = 0x7F7F7F7F7F7F7F7Full;
  std::size_t count = 0;
  std::size_t i = 0;
  for (std::uint64_t word; i + 8 <= text.size(); i += 8) {
    std::memcpy(&word, text.data() + i, 8);
    const std::uint64_t diff = word ^ kBars;
    const std::uint64_t zero = ~(((diff & kLow7) + kLow7) | diff | kLow7);  // 0x80 where a byte is "|"
    count += static_cast<std::size_t>(((zero >> 7) * 0x0101010101010101ull) >> 56);
  }
  for (; i < text.size(); ++i) count += text[i] == '|';
  return count;
}

std::optional<Meaning> read_meaning(std::string_view line) {
  const std::size_t bar = line.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  Meaning meaning;
  meaning.category = std::string(trim_white_space(line.substr(0, bar)));
  std::string_view rest = line.substr(bar + 1);
  meaning.terms.reserve(count_bars(rest) + 1);
  for (;;) {
    const std::size_t next = rest.find('|');
    const std::string_view term = trim_white_space(rest.substr(0, next));
    if (!term.empty()) meaning.terms.emplace_back(term);
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
  if (meaning.terms.empty()) return std::nullopt;
  return meaning;
}

// Appends the meanings of the entry at `offset`. The header's count only bounds how many
// lines are read: it may be anything, so nothing is reserved from it.
Result<void> entries_at(const Thesaurus& thesaurus, int fd, std::uint64_t offset, std::vector<Meaning>& out) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return make_error(system_error_text(EINVAL));
  EntryReader reader(fd, offset);
  auto header = reader.next_line(thesaurus.latin1());
  if (!header.ok()) return std::move(header).take_error();
  if (!*header) return {};
  const std::size_t bar = (*header)->rfind('|');
  if (bar == std::string_view::npos) return {};
  const auto count = parse_unsigned(trim_white_space((*header)->substr(bar + 1)));
  if (!count) return {};
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto line = reader.next_line(thesaurus.latin1());
    if (!line.ok()) return std::move(line).take_error();
    if (!*line) break;
    if (auto meaning = read_meaning(**line)) out.push_back(std::move(*meaning));
  }
  return {};
}

}  // namespace

struct Thesaurus::OpenData {
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec changed {};
  OpenData() = default;
  OpenData(const OpenData&) = delete;
  OpenData& operator=(const OpenData&) = delete;
  ~OpenData() {
    if (fd >= 0) ::close(fd);
  }
  bool is(const struct stat& file) const {
    return file.st_dev == device && file.st_ino == inode && file.st_ctim.tv_sec == changed.tv_sec &&
           file.st_ctim.tv_nsec == changed.tv_nsec;
  }
};

Result<std::shared_ptr<const Thesaurus::OpenData>> Thesaurus::open_data() const {
  // A stat of the path costs half an open and close.
  struct stat now {};
  if (::stat(dat_path_.c_str(), &now) == 0) {
    std::lock_guard lock(data_mutex_);
    if (data_ && data_->is(now)) return data_;
  }
  // Missing, replaced or changed: opened afresh, and a failure is the open's own.
  auto opened = std::make_shared<OpenData>();
  opened->fd = ::open(dat_path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (opened->fd < 0) return make_error(last_system_error_text());
  struct stat file {};
  if (::fstat(opened->fd, &file) == 0) {
    opened->device = file.st_dev;
    opened->inode = file.st_ino;
    opened->changed = file.st_ctim;
    std::lock_guard lock(data_mutex_);
    data_ = opened;  // readers holding the former one finish with it; the last one closes it
  }
  return std::shared_ptr<const OpenData>(std::move(opened));
}

Result<std::vector<Meaning>> lookup_exact(const Thesaurus& thesaurus, std::string_view form) {
  const std::string headword = unicode_lower(form);
  const auto offsets = thesaurus.offsets_of(headword);
  std::vector<Meaning> meanings;
  if (offsets.empty()) return meanings;
  for (const std::uint64_t offset : offsets) {
    // Asked for every entry: the data file is always read as it is now.
    auto data = thesaurus.open_data();
    if (!data.ok()) return std::move(data).take_error();
    if (auto read = entries_at(thesaurus, (*data)->fd, offset, meanings); !read.ok()) return std::move(read).take_error();
  }
  return meanings;
}

Json meanings_to_json(const std::vector<Meaning>& meanings) {
  Json out = Json::array();
  for (const Meaning& meaning : meanings) {
    Json item = Json::object();
    item["category"] = meaning.category;
    item["terms"] = meaning.terms;
    out.push_back(std::move(item));
  }
  return out;
}

Result<Json> thesaurus_lookup(std::string_view word, std::string_view lang,
                              const std::vector<std::filesystem::path>& folders) {
  auto thesaurus = get_thesaurus(lang, folders);
  if (!thesaurus.ok()) return std::move(thesaurus).take_error();
  Json result = Json::object();
  for (const std::string& form : candidates(word, lang)) {
    auto meanings = lookup_exact(**thesaurus, form);
    if (!meanings.ok()) return std::move(meanings).take_error();
    if (!meanings->empty()) {
      result["matched"] = form;
      result["meanings"] = meanings_to_json(*meanings);
      return result;
    }
  }
  result["matched"] = nullptr;
  result["meanings"] = Json::array();
  return result;
}

Json thesaurus_languages(const std::vector<std::filesystem::path>& folders) {
  Json out = Json::array();
  for (const char* code : {"fr", "en", "es", "it", "de"}) {
    if (auto files = find_files(code, folders)) out.push_back(Json::array({code, to_valid_utf8(files->index.string())}));
  }
  return out;
}

}  // namespace velmora
