// Restoring an archive anyone could have sent: it stops at a bound on what it unpacks and at a
// margin of free space, every failed write fails it, and the book shows under its name only
// once whole. Failed, refused or killed, a restore leaves nothing there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "book/book_project.hpp"
#include "crypto_fixtures.hpp"
#include "publish/book_crypto.hpp"
#include "util/system_error.hpp"

namespace velmora {
namespace {

using namespace velmora::testing;

constexpr std::uint64_t mib = 1024 * 1024;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// How a restore run in a child process ended: its answer, or the signal that ended it.
struct ChildRestore {
  std::string answer;  // "ok: <path>" or the error text
  int signal = 0;
};

// Runs the restore in a child whose files may not grow past `file_limit` bytes. With
// `killed_at_limit` the system kills the child when a file reaches the limit, midway through
// it; otherwise the write that would pass it fails.
ChildRestore restore_in_child(const DecryptBookRequest& request, rlim_t file_limit, bool killed_at_limit) {
  int channel[2];
  if (::pipe(channel) != 0) return {"pipe: " + last_system_error_text()};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    // Killed by the limit, the child would otherwise leave a core dump.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::prctl(PR_SET_DUMPABLE, 0);
    ::signal(SIGXFSZ, killed_at_limit ? SIG_DFL : SIG_IGN);
    const rlimit files{file_limit, file_limit};
    ::setrlimit(RLIMIT_FSIZE, &files);
    auto restored = decrypt_book(request);
    const std::string answer = restored ? "ok: " + *restored : restored.error();
    (void)!::write(channel[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(channel[1]);
  ChildRestore end;
  char buffer[4096];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) end.answer.append(buffer, n);
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

class Restore : public ::testing::Test {
 protected:
  void SetUp() override {
    const age::Key32 secret = age::generate_secret_key();
    private_key = age::identity_text(secret);
    public_key = age::recipient_text(age::public_key_of(secret));
    fs::create_directories(archives);
  }

  // The folder `content` as tar and gzip sealed for our key by the age tool: what anyone
  // could send as a book.
  fs::path seal(const fs::path& content, const std::string& name, std::vector<std::string> tar_options = {}) {
    const fs::path tarball = dir / (name + ".tgz");
    std::vector<std::string> tar{"tar", "-czf", tarball.string()};
    tar.insert(tar.end(), tar_options.begin(), tar_options.end());
    tar.insert(tar.end(), {"-C", content.string(), "."});
    run_ok(tar);
    const fs::path sealed = archives / (name + ".livre.age");
    run_ok({"age", "-r", public_key, "-o", sealed.string(), tarball.string()});
    fs::remove(tarball);
    return sealed;
  }

  DecryptBookRequest request(const fs::path& archive, std::optional<UnpackBounds> bounds) {
    DecryptBookRequest r{archive.string(), (archives / "roman").string(), std::nullopt, private_key};
    r.bounds = bounds;
    return r;
  }

  // A book as the application opens it, whose last file in the archive is a large picture.
  fs::path book_with_large_picture() {
    const fs::path book = dir / "livre";
    for (const char* name : {"livre.org", "intrigues.org", "personnages.org", "notes_intention.org", "taches.org"}) {
      put(book / name, std::string("* ") + name + "\n");
    }
    put(book / "visuels" / "grande.jpg", noise(8 * mib, 11));
    return book;
  }

  TempFolder dir;
  fs::path archives = dir / "archives";
  std::string private_key, public_key;
};

// A small archive that unpacks to far more than it holds (one huge file, many files, many
// entries with no data, a sparse file of gigabytes) stops with the bound's text, and nothing is
// left beside the archive: neither the book's name nor a temporary folder.
TEST_F(Restore, AnArchiveBeyondItsBoundStopsAndLeavesNoFolder) {
  const UnpackBounds small{.max_bytes = 16 * mib, .keep_free = 0};
  const auto content = [&](const std::string& name) { return dir / "contenus" / name; };
  const auto zeros = [](const fs::path& file, std::uint64_t size) {
    fs::create_directories(file.parent_path());
    std::ofstream{file};
    fs::resize_file(file, size);
  };
  zeros(content("un") / "images" / "zero.png", 64 * mib);
  for (int i = 0; i < 24; ++i) zeros(content("plusieurs") / ("image" + std::to_string(i) + ".png"), mib);
  for (int i = 0; i < 5000; ++i) zeros(content("entrees") / "notes" / (std::to_string(i) + ".org"), 0);
  zeros(content("creux") / "images" / "creux.png", std::uint64_t{3} << 30);

  struct Case {
    fs::path archive;
    std::optional<UnpackBounds> bounds;
    std::string bound_text;
  } cases[] = {
      {seal(content("un"), "un"), small, "16,0 Mio"},
      {seal(content("plusieurs"), "plusieurs"), small, "16,0 Mio"},
      {seal(content("entrees"), "entrees"), small, "16,0 Mio"},
      // A few kilobytes that declare 3 GiB, under the bounds every restore gets.
      {seal(content("creux"), "creux", {"--sparse"}), std::nullopt, "2,0 Gio"},
  };
  const auto before = names_in(archives);
  for (const Case& c : cases) {
    auto restored = decrypt_book(request(c.archive, c.bounds));
    ASSERT_FALSE(restored.ok()) << c.archive;
    EXPECT_EQ(restored.error(), "Extraction impossible : l'archive se décompresse en plus de " + c.bound_text +
                                    ", bien au-delà de ce que justifie sa taille. Elle n'a pas été restaurée.");
    EXPECT_EQ(names_in(archives), before) << c.archive;
  }
}

// The margin of free space is kept whether the disk would fill with one file declared too large
// (refused before it is written) or with many files that each fit, the space read again as
// they land.
TEST_F(Restore, StopsBeforeTheDiskKeepsLessThanItsMargin) {
  fs::create_directories(dir / "un");
  std::ofstream{dir / "un" / "grand.png"};
  fs::resize_file(dir / "un" / "grand.png", 256 * mib);
  for (int i = 0; i < 32; ++i) put(dir / "plusieurs" / ("image" + std::to_string(i) + ".png"), std::string(4 * mib, 'x'));
  const fs::path archives_of[] = {seal(dir / "un", "un", {"--sparse"}), seal(dir / "plusieurs", "plusieurs")};
  const auto before = names_in(archives);

  for (const fs::path& archive : archives_of) {
    struct statvfs disk {};
    ASSERT_EQ(::statvfs(archives.c_str(), &disk), 0);
    const std::uint64_t free_now = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
    ASSERT_GT(free_now, 64 * mib);
    // Room for 24 MiB of the book, whatever the disk holds.
    const UnpackBounds margin{.keep_free = free_now - 24 * mib};
    auto restored = decrypt_book(request(archive, margin));
    ASSERT_FALSE(restored.ok()) << archive;
    EXPECT_TRUE(restored.error().starts_with("Extraction impossible : la restauration laisserait moins de " +
                                             size_text(margin.keep_free) + " libres sur le disque ("))
        << restored.error();
    EXPECT_TRUE(restored.error().ends_with(" disponibles). Libérez de la place ou choisissez un autre emplacement."))
        << restored.error();
    EXPECT_EQ(names_in(archives), before) << archive;
  }
}

// A write the system refuses (here a file past the process's size limit, as a full disk would)
// fails the restore with the system's words, instead of leaving a file with holes for data.
TEST_F(Restore, AFailedWriteFailsTheRestoreAndLeavesNoFolder) {
  const fs::path archive = seal(book_with_large_picture(), "roman");
  const auto before = names_in(archives);
  const ChildRestore end = restore_in_child(request(archive, UnpackBounds{.keep_free = 0}), mib, false);
  EXPECT_EQ(end.signal, 0);
  EXPECT_EQ(end.answer, "Extraction impossible : visuels/grande.jpg: File too large (os error 27)");
  EXPECT_EQ(names_in(archives), before);
}

// Killed while the picture is half written, after every book file is in place, the restore
// leaves only its hidden temporary folder, which does not open as a book; the next restore
// to the same name removes it and lands the whole book.
TEST_F(Restore, AKilledRestoreLeavesNoBookUnderItsName) {
  const fs::path book = book_with_large_picture();
  const fs::path archive = seal(book, "roman");
  const ChildRestore end = restore_in_child(request(archive, UnpackBounds{.keep_free = 0}), mib, true);
  ASSERT_EQ(end.signal, SIGXFSZ) << end.answer;

  EXPECT_FALSE(fs::exists(archives / "roman"));
  const auto left = names_in(archives);
  ASSERT_EQ(left.size(), 2u);
  const std::string leftover = *std::find_if(left.begin(), left.end(), [](const std::string& n) { return n != "roman.livre.age"; });
  EXPECT_TRUE(leftover.starts_with(".roman.restauration-")) << leftover;
  EXPECT_FALSE(load_book((archives / leftover).string()).ok());
  std::uintmax_t picture_size = 0;
  for (const auto& entry : fs::recursive_directory_iterator(archives / leftover)) {
    if (entry.path().filename() == "grande.jpg") picture_size = entry.file_size();
  }
  EXPECT_EQ(picture_size, mib) << "the restore was killed with the picture half written";

  auto restored = decrypt_book(request(archive, std::nullopt));
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_EQ(listing(archives / "roman"), listing(book));
  EXPECT_EQ(names_in(archives), (std::set<std::string>{"roman", "roman.livre.age"}));
}

}  // namespace
}  // namespace velmora
