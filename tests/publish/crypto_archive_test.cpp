// The tar.gz stream of a book: hostile archives made here refuse to write outside their
// folder, and link loops in a book end with an error.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "crypto_fixtures.hpp"
#include "publish/book_archive.hpp"
#include "util/file_io.hpp"
#include "util/system_error.hpp"

namespace velmora {
namespace {

using namespace velmora::testing;

struct TarEntry {
  char type;  // 'f' file, 'd' folder, 'l' symbolic link, 'h' hard link, 'p' pipe
  std::string name;
  std::string content_or_target;
};

// A gzip-compressed tar holding exactly these entries, names written as given.
std::string tar_gz(const std::vector<TarEntry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_add_filter_gzip(a);
  archive_write_set_bytes_per_block(a, 0);
  archive_write_open(a, &out, nullptr,
                     [](archive*, void* sink, const void* data, size_t size) -> la_ssize_t {
                       static_cast<std::string*>(sink)->append(static_cast<const char*>(data), size);
                       return static_cast<la_ssize_t>(size);
                     },
                     nullptr);
  for (const TarEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_copy_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, e.type == 'd' ? 0755 : 0644);
    archive_entry_set_filetype(entry, e.type == 'd' ? AE_IFDIR : e.type == 'l' ? AE_IFLNK : e.type == 'p' ? AE_IFIFO : AE_IFREG);
    if (e.type == 'l') archive_entry_copy_symlink(entry, e.content_or_target.c_str());
    if (e.type == 'h') archive_entry_copy_hardlink(entry, e.content_or_target.c_str());
    if (e.type == 'f') archive_entry_set_size(entry, static_cast<la_int64_t>(e.content_or_target.size()));
    archive_write_header(a, entry);
    if (e.type == 'f') archive_write_data(a, e.content_or_target.data(), e.content_or_target.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

class BookArchive : public ::testing::Test {
 protected:
  TempFolder dir;
  fs::path target = dir / "cible";
  fs::path outside = dir / "dehors";
  void SetUp() override {
    fs::create_directories(target);
    put(outside / "garde.txt", "intact");
  }
  Result<void> unpack(const std::string& bytes) { return untar_gz_into(age::memory_source(bytes), target); }
};

TEST_F(BookArchive, HostileEntriesNeverLandOutsideTheFolder) {
  const std::string abs = (outside / "absolu.txt").string();
  const std::vector<std::vector<TarEntry>> archives = {
      {{'f', "../evade.txt", "x"}},
      {{'f', "a/../../evade.txt", "x"}},
      {{'f', abs, "x"}},
      // A link out of the folder, then a file written through it.
      {{'l', "lien", outside.string()}, {'f', "lien/garde.txt", "écrasé"}},
      {{'l', "lien", "../dehors"}, {'f', "lien/garde.txt", "écrasé"}},
      {{'d', "sous", ""}, {'l', "sous/lien", "../../dehors/garde.txt"}},
      // A link that stays inside is kept, but nothing is written through it either.
      {{'d', "sous", ""}, {'l', "raccourci", "sous"}, {'f', "raccourci/x.txt", "x"}},
      {{'h', "dur", "../dehors/garde.txt"}},
      {{'h', "dur", abs}},
      {{'p', "tube", ""}},
      {{'f', ".", "x"}},
  };
  for (const auto& entries : archives) {
    auto result = unpack(tar_gz(entries));
    ASSERT_FALSE(result.ok()) << entries.back().name;
    EXPECT_EQ(result.error().rfind("Extraction impossible : ", 0), 0u) << result.error();
    EXPECT_EQ(listing(outside), (std::map<std::string, std::string>{{"garde.txt", "intact"}})) << entries.back().name;
    EXPECT_FALSE(fs::exists(dir / "evade.txt"));
    EXPECT_FALSE(fs::exists(outside / "absolu.txt"));
    EXPECT_FALSE(fs::exists(target / "sous" / "x.txt"));
    fs::remove_all(target);
    fs::create_directories(target);
  }
}

// Links whose text stays inside but whose path, read on disk, climbs through earlier links
// out of the folder. Each is refused, none is left behind, and a later save of the file they
// name stays in the folder.
TEST_F(BookArchive, LinkChainsThatClimbOutOnDiskAreRefusedInAnyOrder) {
  const std::string from_root = outside.relative_path().string() + "/garde.txt";
  const std::vector<std::vector<TarEntry>> archives = {
      // Each link lifts the next one folder higher, up to the root of the disk.
      {{'d', "d1", ""},
       {'l', "d1/s2", ".."},
       {'l', "a", "d1/s2/.."},
       {'l', "b", "a/.."},
       {'l', "c", "b/.."},
       {'l', "glossaire.org", "c/" + from_root}},
      {{'d', "d1", ""}, {'l', "d1/s2", ".."}, {'l', "a", "d1/s2/.."}, {'l', "glossaire.org", "a/dehors/garde.txt"}},
      // Deeper: a link three folders down back to the top, and a sibling link stepping above it.
      {{'d', "p/q/r", ""},
       {'l', "p/q/r/haut", "../../.."},
       {'l', "p/q/r/sortie", "haut/.."},
       {'l', "glossaire.org", "p/q/r/sortie/dehors/garde.txt"}},
      // The climbing link is made while what it steps through is still missing, then that
      // piece arrives: only a look at the finished folder sees it.
      {{'d', "p", ""}, {'l', "p/x", "d/.."}, {'l', "glossaire.org", "p/x/dehors/garde.txt"}, {'l', "p/d", ".."}},
      // A hard link named through such a chain.
      {{'d', "p", ""}, {'l', "p/x", "d/.."}, {'l', "p/d", ".."}, {'h', "glossaire.org", "p/x/dehors/garde.txt"}},
  };
  for (const auto& entries : archives) {
    auto result = unpack(tar_gz(entries));
    ASSERT_FALSE(result.ok()) << entries.back().name;
    EXPECT_EQ(result.error().rfind("Extraction impossible : refusing entry ", 0), 0u) << result.error();
    EXPECT_THAT(result.error(), ::testing::EndsWith(": its link leads outside the folder"));
    for (auto it = fs::recursive_directory_iterator(target); it != fs::recursive_directory_iterator(); ++it) {
      if (!it->is_symlink()) continue;
      const fs::path lands = fs::weakly_canonical(it->path());
      EXPECT_EQ(lands.string().rfind(fs::canonical(target).string(), 0), 0u) << it->path() << " -> " << lands;
    }
    EXPECT_TRUE(write_file_atomically(target / "glossaire.org", "écrasé").ok());
    EXPECT_EQ(listing(outside), (std::map<std::string, std::string>{{"garde.txt", "intact"}})) << entries.back().name;
    fs::remove_all(target);
    fs::create_directories(target);
  }
}

TEST_F(BookArchive, ArchivesOfOtherToolsUnpackWithTheirFolderEntryAndInsideLinks) {
  const auto unpacked = unpack(tar_gz({{'d', "./", ""},
                             {'d', "./chapitres", ""},
                             {'f', "./chapitres/un.org", "* Un\n"},
                             {'f', ".//notes.org", "n"},
                             {'l', "./chapitres/dernier.org", "un.org"},
                             {'h', "./double.org", "./notes.org"},
                             // On disk "renvoi/.." is the top folder, whatever the text says.
                             {'l', "./renvoi", "chapitres"},
                             {'l', "./detour.org", "renvoi/../notes.org"}}));
  ASSERT_TRUE(unpacked.ok()) << unpacked.error();
  EXPECT_EQ(listing(target), (std::map<std::string, std::string>{{"chapitres", "<folder>"},
                                                                  {"chapitres/un.org", "* Un\n"},
                                                                  {"chapitres/dernier.org", "* Un\n"},
                                                                  {"double.org", "n"},
                                                                  {"notes.org", "n"},
                                                                  {"renvoi", "<folder>"},
                                                                  {"renvoi/un.org", "* Un\n"},
                                                                  {"renvoi/dernier.org", "* Un\n"},
                                                                  {"detour.org", "n"}}));
}

TEST_F(BookArchive, DamagedStreamsAreRefused) {
  const std::string good = tar_gz({{'f', "a.org", std::string(100000, 'a') + noise(50000, 1)}});
  for (const std::string& bytes : {good.substr(0, good.size() / 2), std::string("plain text, no archive"),
                                   good.substr(0, 10)}) {
    auto result = unpack(bytes);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("Extraction impossible : ", 0), 0u) << result.error();
  }
}

TEST_F(BookArchive, LinkLoopsInABookEndWithAnError) {
  const fs::path book = dir / "livre";
  put(book / "livre.org", "texte");
  struct Case {
    std::string link, target, error;
  } cases[] = {
      {"boucle", ".", "Archivage impossible : boucle: Too many levels of symbolic links (os error 40)"},
      {"a/b/retour", "../..", "Archivage impossible : a/b/retour: Too many levels of symbolic links (os error 40)"},
      {"soi", "soi", "Archivage impossible : soi: Too many levels of symbolic links (os error 40)"},
      {"perdu", "nulle-part", "Archivage impossible : perdu: No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    fs::create_directories((book / c.link).parent_path());
    fs::create_symlink(c.target, book / c.link);
    std::size_t written = 0;
    auto result = write_tar_gz(book, [&](std::string_view bytes) -> Result<void> {
      written += bytes.size();
      return {};
    });
    ASSERT_FALSE(result.ok()) << c.link;
    EXPECT_EQ(result.error(), c.error);
    fs::remove(book / c.link);
  }
}

// Mounts a small file system of its own at `folder`, seen by this process alone (a child's:
// the namespace needs a single thread). Answers why not when the system does not allow it.
std::string mount_small_disk(const fs::path& folder, const std::string& size) {
  const auto why = [](const std::string& step) { return step + ": " + last_system_error_text(); };
  if (::geteuid() != 0) {
    const std::string uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return why("unshare");
    for (const auto& [file, map] : {std::pair{"/proc/self/setgroups", std::string("deny")},
                                    std::pair{"/proc/self/uid_map", "0 " + uid + " 1"},
                                    std::pair{"/proc/self/gid_map", "0 " + gid + " 1"}}) {
      const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
      const bool written = fd >= 0 && ::write(fd, map.data(), map.size()) == static_cast<ssize_t>(map.size());
      if (fd >= 0) ::close(fd);
      if (!written) return why(file);
    }
  } else if (::unshare(CLONE_NEWNS) != 0) {
    return why("unshare");
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return why("mount --make-rprivate /");
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) return why("mount tmpfs");
  return {};
}

// Another program fills the disk after the unpacking judged the space and began a file: the
// write that fails fails the unpacking with the system's words. (libarchive alone calls it a
// warning, goes on, and leaves a file of the right size with holes where the data should be.)
TEST_F(BookArchive, AWriteToADiskFilledMeanwhileFailsTheUnpacking) {
  const fs::path disk = dir / "disque";
  fs::create_directories(disk);
  const std::string bytes = tar_gz({{'f', "grande.jpg", noise(8 << 20, 5)}});

  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(channel[0]);
    std::string answer = mount_small_disk(disk, "16m");
    if (!answer.empty()) {
      answer = "skip: " + answer;
    } else {
      fs::create_directories(disk / "cible");
      const age::Source from_memory = age::memory_source(bytes);
      std::size_t given = 0;
      const age::Source source = [&](char* buffer, std::size_t capacity) -> Result<std::size_t> {
        if (given >= (1 << 20) && !fs::exists(disk / "autre")) {
          // A megabyte of the file is written: the other program takes all that is left.
          const int fd = ::open((disk / "autre").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
          const std::string block(1 << 20, 'o');
          while (::write(fd, block.data(), block.size()) > 0) {
          }
          ::close(fd);
        }
        auto n = from_memory(buffer, capacity);
        if (n) given += *n;
        return n;
      };
      auto result = untar_gz_into(source, disk / "cible", UnpackBounds{.keep_free = 0});
      answer = result ? "ok" : result.error();
    }
    (void)!::write(channel[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  ::close(channel[0]);
  ::waitpid(child, nullptr, 0);
  if (answer.starts_with("skip: ")) GTEST_SKIP() << "no small disk of our own here: " << answer.substr(6);
  EXPECT_EQ(answer, "Extraction impossible : grande.jpg: No space left on device (os error 28)");
}

TEST(EntryPaths, OnlyPathsThatStayInsideAreKept) {
  struct Case {
    std::string name;
    std::optional<std::string> inside;
  } cases[] = {
      {"livre.org", "livre.org"},   {"./a//b/./c", "a/b/c"}, {"./", ""},        {"a/", "a"},
      {"../x", std::nullopt},       {"a/../b", std::nullopt}, {"/etc/x", std::nullopt}, {"", std::nullopt},
      {"a/..", std::nullopt},       {"...", "..."},          {"..a/b", "..a/b"},
  };
  for (const Case& c : cases) EXPECT_EQ(contained_entry_path(c.name), c.inside) << c.name;

  EXPECT_TRUE(link_stays_inside("a/b/lien", "../c"));
  EXPECT_TRUE(link_stays_inside("a/lien", "../c"));
  EXPECT_FALSE(link_stays_inside("a/lien", "../../c"));
  EXPECT_FALSE(link_stays_inside("lien", "/etc/passwd"));
  EXPECT_FALSE(link_stays_inside("lien", ""));
}

}  // namespace
}  // namespace velmora
