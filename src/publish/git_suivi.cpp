#include "publish/git_suivi.hpp"

#include <git2.h>
#include <git2/sys/odb_backend.h>
#include <git2/sys/repository.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>
#include <queue>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "publish/text_tools.hpp"
#include "publish/word_count.hpp"
#include "util/confined_folder.hpp"
#include "util/repository_place.hpp"
#include "util/utf8.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The history is read by libgit2, inside this process: no program that the book's repository
// names (a signature checker, a text conversion, an outside diff, a pager, a hook, a monitor)
// runs while it is read, whatever its configuration and attributes say.
void start_library() {
  static const int started = git_libgit2_init();
  (void)started;
}

template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T* object) const {
    Free(object);
  }
};
using Repository = std::unique_ptr<git_repository, FreeWith<git_repository_free>>;
using Commit = std::unique_ptr<git_commit, FreeWith<git_commit_free>>;
using Tree = std::unique_ptr<git_tree, FreeWith<git_tree_free>>;
using TreeEntry = std::unique_ptr<git_tree_entry, FreeWith<git_tree_entry_free>>;
using Blob = std::unique_ptr<git_blob, FreeWith<git_blob_free>>;
using Diff = std::unique_ptr<git_diff, FreeWith<git_diff_free>>;
using ObjectDatabase = std::unique_ptr<git_odb, FreeWith<git_odb_free>>;

std::string library_error(std::string_view prefix) {
  const git_error* error = git_error_last();
  return std::string(prefix) + (error && error->message ? to_valid_utf8(error->message) : std::string("erreur inconnue"));
}

std::string object_key(const git_oid& id) { return std::string(reinterpret_cast<const char*>(id.id), GIT_OID_RAWSZ); }

std::string object_hex(const git_oid& id) {
  char hex[GIT_OID_HEXSZ + 1];
  git_oid_tostr(hex, sizeof hex, &id);
  return hex;
}

Commit find_commit(git_repository* repo, const git_oid& id) {
  git_commit* found = nullptr;
  if (git_commit_lookup(&found, repo, &id) != 0) return nullptr;
  return Commit(found);
}

Tree tree_of(const git_commit* commit) {
  git_tree* tree = nullptr;
  if (git_commit_tree(&tree, commit) != 0) return nullptr;
  return Tree(tree);
}

Blob find_blob(git_repository* repo, const git_oid& id) {
  git_blob* blob = nullptr;
  if (git_blob_lookup(&blob, repo, &id) != 0) return nullptr;
  return Blob(blob);
}

// Another hold on a blob, kept however the holder of the first one lets it go.
Blob hold(const git_blob* blob) {
  git_blob* held = nullptr;
  if (!blob || git_blob_dup(&held, const_cast<git_blob*>(blob)) != 0) return nullptr;
  return Blob(held);
}

std::string_view content_of(const git_blob* blob) {
  return {static_cast<const char*>(git_blob_rawcontent(blob)), static_cast<std::size_t>(git_blob_rawsize(blob))};
}

// What a tree holds at a path that is not a folder: a file, a link or a submodule.
struct Entry {
  git_oid id;
  git_filemode_t mode;
};

bool is_regular(git_filemode_t mode) { return mode == GIT_FILEMODE_BLOB || mode == GIT_FILEMODE_BLOB_EXECUTABLE; }
bool has_content(git_filemode_t mode) { return is_regular(mode) || mode == GIT_FILEMODE_LINK; }

std::optional<Entry> entry_at(const git_tree* tree, const std::string& path) {
  git_tree_entry* found = nullptr;
  if (!tree || git_tree_entry_bypath(&found, tree, path.c_str()) != 0) return std::nullopt;
  const TreeEntry owned(found);
  if (git_tree_entry_type(found) == GIT_OBJECT_TREE) return std::nullopt;
  return Entry{*git_tree_entry_id(found), git_tree_entry_filemode(found)};
}

std::string_view base_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The author date in git's strict ISO 8601 form, "2024-03-01T09:30:00+01:00".
std::string strict_iso_date(const git_time& when) {
  const std::time_t local = static_cast<std::time_t>(when.time + std::int64_t{when.offset} * 60);
  std::tm parts{};
  if (!::gmtime_r(&local, &parts)) return {};
  const int offset = when.offset < 0 ? -when.offset : when.offset;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, when.offset < 0 ? '-' : '+', offset / 60,
                offset % 60);
  return text;
}

// Counting the words of every version is most of the work for a long history; the
// versions are independent, so the cores share them.
void count_in_parallel(const std::vector<std::pair<std::size_t*, std::string_view>>& contents) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < contents.size(); i = next++) {
      *contents[i].first = count_history_words(contents[i].second);
    }
  };
  const std::size_t helpers =
      std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, contents.size() / 8 + 1}) - 1;
  std::vector<std::thread> threads;
  try {
    for (std::size_t t = 0; t < helpers; ++t) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // No thread to spare: the ones started and this one do it all.
  }
  work();
  for (auto& thread : threads) thread.join();
}

// The manuscript's versions as the walk meets them. Each is read once: the version a commit
// left is usually the one the next older commit changed, so the last few are kept at hand;
// their words are counted in batches of at most `batch_bytes`, so that a long history of a
// large manuscript is never held whole in memory.
class Versions {
 public:
  Versions(git_repository* repo, std::size_t batch_bytes) : repo_(repo), batch_bytes_(std::max<std::size_t>(1, batch_bytes)) {}

  const git_blob* blob(const git_oid& id) {
    for (const Blob& kept : recent_) {
      if (git_oid_equal(git_blob_id(kept.get()), &id)) return kept.get();
    }
    Blob read = find_blob(repo_, id);
    if (!read) return nullptr;
    if (recent_.size() == 3) recent_.erase(recent_.begin());
    recent_.push_back(std::move(read));
    return recent_.back().get();
  }

  // Counts the words of a version once, with those waiting for their count.
  void count(const git_oid& id) {
    if (!words_.emplace(object_key(id), 0).second) return;
    const git_blob* found = blob(id);
    if (!found) return;
    Blob held = hold(found);
    if (!held) return;
    waiting_bytes_ += static_cast<std::size_t>(git_blob_rawsize(found));
    waiting_.push_back(std::move(held));
    if (waiting_bytes_ >= batch_bytes_) flush();
  }

  // The words of every version counted, once the walk is over.
  const std::unordered_map<std::string, std::size_t>& words() {
    flush();
    return words_;
  }

 private:
  void flush() {
    std::vector<std::pair<std::size_t*, std::string_view>> contents;
    for (const Blob& waiting : waiting_) {
      contents.emplace_back(&words_.at(object_key(*git_blob_id(waiting.get()))), content_of(waiting.get()));
    }
    count_in_parallel(contents);
    waiting_.clear();
    waiting_bytes_ = 0;
  }

  git_repository* repo_;
  std::size_t batch_bytes_;
  std::vector<Blob> recent_;
  std::vector<Blob> waiting_;
  std::size_t waiting_bytes_ = 0;
  std::unordered_map<std::string, std::size_t> words_;
};

// Lines added and removed from one version of the manuscript to the next, as git's numstat
// counts them (a binary version counts nothing).
std::pair<std::uint32_t, std::uint32_t> line_counts(Versions& versions, const std::optional<Entry>& before,
                                                    const std::optional<Entry>& after) {
  if (before && after && git_oid_equal(&before->id, &after->id)) return {0, 0};
  // The older version is read first: the newer one is then the latest kept at hand.
  const Blob old_held = before && has_content(before->mode) ? hold(versions.blob(before->id)) : nullptr;
  const git_blob* new_blob = after && has_content(after->mode) ? versions.blob(after->id) : nullptr;
  std::pair<std::size_t, std::size_t> counted{0, 0};
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  options.context_lines = 0;  // only the lines added and removed are looked at
  const auto on_line = [](const git_diff_delta*, const git_diff_hunk*, const git_diff_line* line, void* payload) {
    auto* sums = static_cast<std::pair<std::size_t, std::size_t>*>(payload);
    if (line->origin == GIT_DIFF_LINE_ADDITION) ++sums->first;
    if (line->origin == GIT_DIFF_LINE_DELETION) ++sums->second;
    return 0;
  };
  if (git_diff_blobs(old_held.get(), nullptr, new_blob, nullptr, &options, nullptr, nullptr, nullptr, on_line, &counted) != 0) {
    return {0, 0};
  }
  constexpr std::size_t most = std::numeric_limits<std::uint32_t>::max();
  return {static_cast<std::uint32_t>(std::min(counted.first, most)), static_cast<std::uint32_t>(std::min(counted.second, most))};
}

// Rename following, scored as git scores it: a version is cut into chunks (a line, or 64
// bytes at most), each hashed; two versions share the bytes of the chunks they share, and the
// score is the shared bytes over the larger size, out of 60,000.
constexpr std::uint64_t max_score = 60000;
constexpr std::uint64_t rename_score = 30000;
constexpr std::uint64_t same_name_score = rename_score + (max_score - rename_score) / 2;

using ChunkBytes = std::unordered_map<std::uint32_t, std::uint64_t>;

ChunkBytes chunk_bytes(std::string_view data) {
  // A carriage return before a line feed is not counted in a text (no NUL in its first bytes).
  const bool text = data.substr(0, 8000).find('\0') == std::string_view::npos;
  ChunkBytes chunks;
  std::uint32_t accum1 = 0, accum2 = 0;
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const std::uint32_t c = static_cast<unsigned char>(data[i]);
    if (text && c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') continue;
    const std::uint32_t old1 = accum1;
    accum1 = (accum1 << 7) ^ (accum2 >> 25);
    accum2 = (accum2 << 7) ^ (old1 >> 25);
    accum1 += c;
    if (++length < 64 && c != '\n') continue;
    chunks[(accum1 + accum2 * 0x61u) % 107927u] += length;
    length = 0;
    accum1 = accum2 = 0;
  }
  if (length > 0) chunks[(accum1 + accum2 * 0x61u) % 107927u] += length;
  return chunks;
}

struct Removed {
  std::string path;
  git_oid id;
  git_filemode_t mode;
};

class RenameScorer {
 public:
  RenameScorer(git_repository* repo, const Entry& added) : repo_(repo), added_(added) {
    git_odb* odb = nullptr;
    if (git_repository_odb(&odb, repo) == 0) odb_.reset(odb);
  }

  // How much of the new version comes from `source`; 0 for versions whose sizes differ too
  // much to reach `minimum`.
  std::uint64_t score(const Removed& source, std::uint64_t minimum) {
    if (!is_regular(source.mode) || !is_regular(added_.mode) || !odb_) return 0;
    const auto source_size = size_of(source.id);
    const auto added_size = size_of(added_.id);
    if (!source_size || !added_size) return 0;
    const std::uint64_t larger = std::max(*source_size, *added_size);
    const std::uint64_t delta = larger - std::min(*source_size, *added_size);
    if (larger * (max_score - minimum) < delta * max_score || larger == 0) return 0;
    const ChunkBytes* from = chunks_of(source.id);
    const ChunkBytes* to = chunks_of(added_.id);
    if (!from || !to) return 0;
    std::uint64_t shared = 0;
    for (const auto& [hash, bytes] : *from) {
      if (auto found = to->find(hash); found != to->end()) shared += std::min(bytes, found->second);
    }
    return shared * max_score / larger;
  }

 private:
  std::optional<std::uint64_t> size_of(const git_oid& id) {
    std::size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    if (git_odb_read_header(&size, &type, odb_.get(), &id) != 0 || type != GIT_OBJECT_BLOB) return std::nullopt;
    return size;
  }
  const ChunkBytes* chunks_of(const git_oid& id) {
    const std::string key = object_key(id);
    if (auto found = chunks_.find(key); found != chunks_.end()) return &found->second;
    const Blob blob = find_blob(repo_, id);
    if (!blob) return nullptr;
    return &chunks_.emplace(key, chunk_bytes(content_of(blob.get()))).first->second;
  }

  git_repository* repo_;
  Entry added_;
  ObjectDatabase odb_;
  std::unordered_map<std::string, ChunkBytes> chunks_;
};

// The file a commit renamed into `path` (where it added `added`), among the files it removed:
// one of the same content first (of the same name if there is one), then one of the same name
// that scores three quarters or more, then the best scoring one at half or more.
std::optional<Removed> rename_source(git_repository* repo, git_tree* before, git_tree* after,
                                     const std::string& path, const Entry& added) {
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  // A file that became a link (or the reverse) is changed, not removed.
  options.flags = GIT_DIFF_INCLUDE_TYPECHANGE;
  git_diff* made = nullptr;
  if (git_diff_tree_to_tree(&made, repo, before, after, &options) != 0) return std::nullopt;
  const Diff diff(made);
  std::vector<Removed> removed;
  for (std::size_t i = 0, n = git_diff_num_deltas(diff.get()); i < n; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    if (delta->status != GIT_DELTA_DELETED || !delta->old_file.path) continue;
    removed.push_back({delta->old_file.path, delta->old_file.id, static_cast<git_filemode_t>(delta->old_file.mode)});
  }
  const std::string_view name = base_name(path);

  const Removed* exact = nullptr;
  for (const Removed& source : removed) {
    if (!git_oid_equal(&source.id, &added.id)) continue;
    if ((!is_regular(source.mode) || !is_regular(added.mode)) && source.mode != added.mode) continue;
    if (!exact || (base_name(source.path) == name && base_name(exact->path) != name)) exact = &source;
  }
  if (exact) return *exact;
  if (!is_regular(added.mode)) return std::nullopt;

  RenameScorer scorer(repo, added);
  const Removed* same_name = nullptr;
  int same_names = 0;
  for (const Removed& source : removed) {
    if (base_name(source.path) == name) same_name = &source, ++same_names;
  }
  if (same_names == 1 && scorer.score(*same_name, same_name_score) >= same_name_score) return *same_name;

  const Removed* best = nullptr;
  std::uint64_t best_score = 0;
  bool best_same_name = false;
  for (const Removed& source : removed) {
    const std::uint64_t score = scorer.score(source, rename_score);
    const bool same = base_name(source.path) == name;
    if (!best || score > best_score || (score == best_score && same && !best_same_name)) {
      best = &source, best_score = score, best_same_name = same;
    }
  }
  if (best && best_score >= rename_score) return *best;
  return std::nullopt;
}

// One commit that touched the manuscript.
struct Touched {
  std::string hash;
  std::string date;
  std::optional<git_oid> version;  // the manuscript as the commit left it
  std::uint32_t ajouts = 0;
  std::uint32_t suppressions = 0;
};

// The commits that touched the manuscript, newest first, as `git log --follow` lists them:
// every commit reachable from HEAD, the latest committed first; a commit is listed when the
// manuscript differs from its first parent's (merges are never listed); when a commit added
// the manuscript by renaming another file, the older commits are followed under that file's
// name.
Result<std::vector<Touched>> follow_history(git_repository* repo, std::string path, Versions& versions) {
  git_oid head{};
  if (git_repository_head_unborn(repo) == 1) return make_error("Le dépôt git n'a encore aucun commit.");
  if (git_reference_name_to_id(&head, repo, "HEAD") != 0) return make_error(library_error("Lecture du dépôt git: "));
  if (!find_commit(repo, head)) return make_error(library_error("Lecture du dépôt git: "));

  struct Queued {
    git_time_t date;
    std::uint64_t order;
    git_oid id;
  };
  // The latest committed first; among commits of the same date, the one met first.
  const auto comes_later = [](const Queued& a, const Queued& b) {
    return a.date != b.date ? a.date < b.date : a.order > b.order;
  };
  std::priority_queue<Queued, std::vector<Queued>, decltype(comes_later)> queue(comes_later);
  std::unordered_set<std::string> seen;
  std::uint64_t met = 0;
  const auto meet = [&](const git_oid& id) {
    if (!seen.insert(object_key(id)).second) return;
    if (const Commit commit = find_commit(repo, id)) queue.push({git_commit_time(commit.get()), met++, id});
  };
  meet(head);

  std::vector<Touched> touched;
  while (!queue.empty()) {
    const git_oid id = queue.top().id;
    queue.pop();
    const Commit commit = find_commit(repo, id);
    if (!commit) continue;
    const unsigned parents = git_commit_parentcount(commit.get());
    for (unsigned i = 0; i < parents; ++i) meet(*git_commit_parent_id(commit.get(), i));
    if (parents > 1) continue;

    const Tree tree = tree_of(commit.get());
    Tree parent_tree;
    if (parents == 1) {
      if (const Commit parent = find_commit(repo, *git_commit_parent_id(commit.get(), 0))) parent_tree = tree_of(parent.get());
    }
    const std::optional<Entry> now = entry_at(tree.get(), path);
    std::optional<Entry> before = entry_at(parent_tree.get(), path);
    if (!now && !before) continue;
    if (now && before && git_oid_equal(&now->id, &before->id) && now->mode == before->mode) continue;

    Touched row;
    row.hash = object_hex(id);
    if (const git_signature* author = git_commit_author(commit.get())) row.date = strict_iso_date(author->when);
    if (now && has_content(now->mode)) row.version = now->id;
    if (now && !before && parent_tree) {
      if (auto source = rename_source(repo, parent_tree.get(), tree.get(), path, *now)) {
        before = Entry{source->id, source->mode};
        path = std::move(source->path);
      }
    }
    std::tie(row.ajouts, row.suppressions) = line_counts(versions, before, now);
    if (row.version) versions.count(*row.version);
    touched.push_back(std::move(row));
  }
  return touched;
}

// Opens the repository found at `place`, its objects read from its own folder only: a list
// of alternates there could name any other repository on the disk.
Result<Repository> open_repository(const fs::path& book, const RepositoryPlace& place) {
  start_library();
  git_repository* opened = nullptr;
  if (git_repository_open_ext(&opened, book.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) {
    return make_error(library_error("Lecture du dépôt git: "));
  }
  Repository repo(opened);
  std::error_code ec;
  const fs::path git_dir = fs::canonical(git_repository_path(repo.get()), ec);
  const fs::path common_dir = fs::canonical(git_repository_commondir(repo.get()), ec);
  if (ec || git_dir != place.git_dir || common_dir != place.common_dir) {
    // The .git entry changed between the look at it and the opening.
    return make_error("Ce dossier n'est pas un dépôt git.");
  }

  git_odb* made = nullptr;
  if (git_odb_new(&made) != 0) return make_error(library_error("Lecture du dépôt git: "));
  const ObjectDatabase odb(made);
  const std::string objects = (place.common_dir / "objects").string();
  git_odb_backend* packs = nullptr;
  git_odb_backend* loose = nullptr;
  if (git_odb_backend_pack(&packs, objects.c_str()) != 0) return make_error(library_error("Lecture du dépôt git: "));
  if (git_odb_add_backend(odb.get(), packs, 2) != 0) {
    packs->free(packs);
    return make_error(library_error("Lecture du dépôt git: "));
  }
  if (git_odb_backend_loose(&loose, objects.c_str(), -1, 0, 0, 0) != 0) return make_error(library_error("Lecture du dépôt git: "));
  if (git_odb_add_backend(odb.get(), loose, 1) != 0) {
    loose->free(loose);
    return make_error(library_error("Lecture du dépôt git: "));
  }
  if (git_repository_set_odb(repo.get(), odb.get()) != 0) return make_error(library_error("Lecture du dépôt git: "));
  return repo;
}

}  // namespace

Json to_json(const GitSuiviRow& row) {
  Json json = Json::object();
  json["date"] = row.date;
  json["commit"] = row.commit;
  json["mots"] = row.mots;
  json["ajouts"] = row.ajouts;
  json["suppressions"] = row.suppressions;
  return json;
}

bool is_git_repo(const fs::path& folder) {
  std::error_code ec;
  return fs::exists(folder / ".git", ec);
}

bool book_has_git(const fs::path& book) { return is_git_repo(book); }

std::string git_suivi_csv(const std::vector<GitSuiviRow>& rows) {
  std::string csv = "# date;commit;mots;ajouts;suppressions\n";
  for (const auto& row : rows) {
    csv += row.date + ";" + row.commit + ";" + std::to_string(row.mots) + ";" + std::to_string(row.ajouts) + ";" +
           std::to_string(row.suppressions) + "\n";
  }
  return csv;
}

Result<std::vector<GitSuiviRow>> sync_git_suivi(const fs::path& book, const fs::path& manuscript,
                                                const GitSuiviOptions& options) {
  if (!is_git_repo(book)) return make_error("Ce dossier n'est pas un dépôt git.");

  std::string relative;
  if (auto below = path_below(manuscript, book)) {
    relative = below->string();
  } else if (auto name = last_component(manuscript)) {
    relative = *name;
  }
  if (relative.empty()) return make_error("Chemin livre.org invalide.");

  // A manuscript path that climbs out of the book is no file of its repository.
  for (const auto& component : fs::path(relative)) {
    if (component == "..") return make_error("Le manuscrit " + relative + " est hors du dépôt git du livre.");
  }

  auto place = find_repository_place(book);
  if (!place) return std::move(place).take_error();
  if (place->outside && options.allowed_outside_repository != *place->outside) {
    return make_error(repository_out_of_book_text(*place->outside));
  }
  if (auto checked = check_repository_entries(*place); !checked) return std::move(checked).take_error();
  auto repo = open_repository(book, *place);
  if (!repo) return std::move(repo).take_error();

  Versions versions(repo->get(), options.content_batch_bytes);
  auto touched = follow_history(repo->get(), relative, versions);
  if (!touched) return std::move(touched).take_error();
  const auto& words = versions.words();

  std::vector<GitSuiviRow> rows;
  rows.reserve(touched->size());
  for (auto commit = touched->rbegin(); commit != touched->rend(); ++commit) {
    std::size_t count = 0;
    if (commit->version) count = words.at(object_key(*commit->version));
    rows.push_back(GitSuiviRow{commit->date, commit->hash,
                               static_cast<std::uint32_t>(std::min<std::size_t>(count, std::numeric_limits<std::uint32_t>::max())),
                               commit->ajouts, commit->suppressions});
  }

  // The history is the program's own file: written beneath the book folder only, so a link
  // planted in its place (dangling or not) cannot carry it elsewhere.
  auto folder = ConfinedFolder::open(book);
  if (!folder) return make_error("Écriture suivi_git.csv: " + folder.error());
  if (auto written = folder->write_file("suivi_git.csv", git_suivi_csv(rows)); !written) {
    return make_error("Écriture suivi_git.csv: " + written.error());
  }
  return rows;
}

}  // namespace velmora
