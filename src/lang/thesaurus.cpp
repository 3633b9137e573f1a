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

std::size_t Thesaurus::find_slot(std::string_view word, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.count == 0) return i;
    if (slot.word_length == word.size() && std::string_view(words_).substr(slot.word_start, slot.word_length) == word) {
      return i;
    }
  }
}

void Thesaurus::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(std::max<std::size_t>(old.size() * 2, 1024), Slot{});
  const std::hash<std::string_view> hasher;
  for (const Slot& slot : old) {
    if (slot.count == 0) continue;
    const std::string_view word = std::string_view(words_).substr(slot.word_start, slot.word_length);
    slots_[find_slot(word, hasher(word))] = slot;
  }
}

std::span<const std::uint64_t> Thesaurus::offsets_of(std::string_view headword) const {
  if (slots_.empty()) return {};
  const Slot& slot = slots_[find_slot(headword, std::hash<std::string_view>{}(headword))];
  if (slot.count == 0) return {};
  return std::span<const std::uint64_t>(offsets_).subspan(slot.first, slot.count);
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

bool declares_latin1(std::string_view first_line) {
  const std::string upper = unicode_upper(trim_unicode(to_valid_utf8(first_line)));
  return upper.starts_with("ISO8859") || upper.starts_with("ISO-8859") || upper.find("LATIN") != std::string::npos;
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (unsigned char c : bytes) append_utf8(out, c);
  return out;
}

}  // namespace

std::string decode(std::string_view bytes, bool latin1) {
  return latin1 ? latin1_to_utf8(bytes) : to_valid_utf8(bytes);
}

std::shared_ptr<const Thesaurus> Thesaurus::parse(std::string_view bytes, std::filesystem::path dat_path) {
  auto thesaurus = std::make_shared<Thesaurus>();
  thesaurus->dat_path_ = std::move(dat_path);
  const std::size_t first_end = bytes.find('\n');
  thesaurus->latin1_ = declares_latin1(bytes.substr(0, first_end));
  if (first_end == std::string_view::npos) return thesaurus;
  const std::size_t second_end = bytes.find('\n', first_end + 1);  // the entry count: not trusted
  if (second_end == std::string_view::npos) return thesaurus;

  const bool latin1 = thesaurus->latin1_;
  std::string_view body = bytes.substr(second_end + 1);
  std::string repaired;
  if (!latin1 && !is_valid_utf8(body)) {
    repaired = to_valid_utf8(body);  // same lines, ill-formed bytes replaced
    body = repaired;
  }

  // Lines are gathered first as (headword number, offset); offsets are then laid out
  // headword by headword, keeping the file's order for a headword listed more than once.
  struct Head {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };
  std::vector<Head> heads;
  std::vector<std::uint32_t> line_head;
  std::vector<std::uint64_t> line_offset;
  const std::size_t estimate = body.size() / 24 + 16;
  line_head.reserve(estimate);
  line_offset.reserve(estimate);
  heads.reserve(estimate);
  thesaurus->words_.reserve(body.size() / 2);
  thesaurus->slots_.assign(std::bit_ceil(estimate * 2), Slot{});
  const std::hash<std::string_view> hasher;
  std::string decoded;
  std::string lowered;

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
    const auto offset = parse_unsigned(trim_unicode(line.substr(bar + 1)));
    if (!offset) continue;
    const std::string_view raw_word = line.substr(0, bar);
    std::string_view word;
    if (std::all_of(raw_word.begin(), raw_word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      lowered.assign(raw_word);
      for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
      }
    } else {
      lowered = unicode_lower(raw_word);
    }
    word = lowered;

    const std::size_t hash = hasher(word);
    std::size_t index = thesaurus->find_slot(word, hash);
    Slot* slot = &thesaurus->slots_[index];
    if (slot->count == 0) {
      if ((thesaurus->slots_used_ + 1) * 2 > thesaurus->slots_.size()) {
        thesaurus->grow();
        slot = &thesaurus->slots_[thesaurus->find_slot(word, hash)];
      }
      slot->word_start = static_cast<std::uint32_t>(thesaurus->words_.size());
      slot->word_length = static_cast<std::uint32_t>(word.size());
      slot->first = static_cast<std::uint32_t>(heads.size());  // the headword's number until laid out
      slot->count = 1;
      thesaurus->words_.append(word);
      heads.push_back(Head{});
      ++thesaurus->slots_used_;
    }
    const std::uint32_t head = slot->first;
    ++heads[head].count;
    line_head.push_back(head);
    line_offset.push_back(*offset);
  }

  std::uint32_t next = 0;
  for (Head& head : heads) {
    head.first = next;
    next += head.count;
    head.count = 0;  // reused as the fill cursor
  }
  thesaurus->offsets_.resize(next);
  for (std::size_t i = 0; i < line_head.size(); ++i) {
    Head& head = heads[line_head[i]];
    thesaurus->offsets_[head.first + head.count++] = line_offset[i];
  }
  for (Slot& slot : thesaurus->slots_) {
    if (slot.count == 0) continue;
    const Head& head = heads[slot.first];
    slot.first = head.first;
    slot.count = head.count;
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
  const std::string base = unicode_lower(trim_unicode(word));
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
    const std::string_view trimmed = trim_unicode(*extra_dir);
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

// Reads lines from an offset of the data file through a fixed buffer.
class EntryReader {
 public:
  EntryReader(int fd, std::uint64_t offset) : fd_(fd), position_(offset) {}

  // The next line without its trailing white space; nothing at the end of the file.
  Result<std::optional<std::string>> next_line(bool latin1) {
    std::string bytes;
    for (;;) {
      if (start_ == end_) {
        if (eof_) break;
        const ssize_t n = ::pread(fd_, buffer_, sizeof buffer_, static_cast<off_t>(position_));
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
      bytes.append(begin, take);
      start_ += take;
      if (feed) return std::optional<std::string>(std::string(trim_unicode_end(decode(bytes, latin1))));
    }
    if (bytes.empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::string(trim_unicode_end(decode(bytes, latin1))));
  }

 private:
  int fd_;
  std::uint64_t position_;
  char buffer_[8192];
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
};

class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::optional<Meaning> read_meaning(std::string_view line) {
  const std::size_t bar = line.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  Meaning meaning;
  meaning.category = std::string(trim_unicode(line.substr(0, bar)));
  std::string_view rest = line.substr(bar + 1);
  for (;;) {
    const std::size_t next = rest.find('|');
    const std::string_view term = trim_unicode(rest.substr(0, next));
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
  if (bar == std::string::npos) return {};
  const auto count = parse_unsigned(trim_unicode(std::string_view(**header).substr(bar + 1)));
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

Result<std::vector<Meaning>> lookup_exact(const Thesaurus& thesaurus, std::string_view form) {
  const std::string headword = unicode_lower(form);
  const auto offsets = thesaurus.offsets_of(headword);
  std::vector<Meaning> meanings;
  if (offsets.empty()) return meanings;
  for (const std::uint64_t offset : offsets) {
    // Opened afresh for every entry: the data file is always read as it is now.
    FileHandle file(::open(thesaurus.dat_path().c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return make_error(last_system_error_text());
    if (auto read = entries_at(thesaurus, file.get(), offset, meanings); !read.ok()) return std::move(read).take_error();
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
