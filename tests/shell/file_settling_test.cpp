// A file another program still writes in place: a read says so, and a conditional write is
// refused (the page puts it off) rather than landing between the other program's two halves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/command_harness.hpp"
#include "support/temp_folder.hpp"

namespace velmora {
namespace {

using testing::CommandHarness;
using testing::put;
using testing::slurp;
using testing::TempFolder;

// SHA-256 of "abc", from the standard's own examples.
constexpr const char* sha256_of_abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

class FileSettling : public ::testing::Test {
 protected:
  CommandHarness harness;
  TempFolder dir;
  std::string at(const std::string& name) { return (dir / name).string(); }
  Reply read(const std::string& name) { return harness.call("read_text_file", Json{{"path", at(name)}, {"withState", true}}); }
  Reply write_over_abc(const std::string& name, bool over_held_open = false) {
    Json args{{"path", at(name)}, {"content", "merged"}, {"expectedSha256", sha256_of_abc}};
    if (over_held_open) args["overHeldOpen"] = true;
    return harness.call("write_text_file", args);
  }
};

// The time after which a writer that keeps a file open is taken as done writing, set to nothing
// for one test, so that a file held open is at once past it.
class HeldOpenLimitOfNothing {
 public:
  HeldOpenLimitOfNothing() { ::setenv("VELMORA_HELD_OPEN_LIMIT_MS", "0", 1); }
  ~HeldOpenLimitOfNothing() { ::unsetenv("VELMORA_HELD_OPEN_LIMIT_MS"); }
};

TEST_F(FileSettling, AFileHeldOpenForWritingIsToldAndNotWrittenOver) {
  put(dir / "livre.org", "abc");
  // Opened for writing by another program that has not closed it yet, as an editor saving in
  // place holds it while it writes: the read answers what the file holds and that it is being
  // written, and no write lands over it until the writer closes it.
  const int writer = ::open(at("livre.org").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const Reply half = read("livre.org");
  ASSERT_FALSE(half.is_error()) << half.error;
  EXPECT_EQ(half.value["content"], "abc");
  EXPECT_EQ(half.value["beingWritten"], true);

  EXPECT_EQ(write_over_abc("livre.org").error, "Fichier en cours d'écriture par un autre programme: " + at("livre.org"));
  EXPECT_EQ(slurp(dir / "livre.org"), "abc");
  // Not even with the author's word to replace a file held open: it is being written now.
  EXPECT_EQ(write_over_abc("livre.org", true).error, "Fichier en cours d'écriture par un autre programme: " + at("livre.org"));
  EXPECT_EQ(slurp(dir / "livre.org"), "abc");

  // Closed: the file has settled as far as writers go, and the same write lands.
  ::close(writer);
  const Reply closed = read("livre.org");
  EXPECT_EQ(closed.value["beingWritten"], false);
  EXPECT_GE(closed.value["changedAgoMs"].get<std::int64_t>(), 0);
  ASSERT_FALSE(write_over_abc("livre.org").is_error());
  EXPECT_EQ(slurp(dir / "livre.org"), "merged");
}

// A logger keeps the file open past the limit, writing now and then: what it holds is whole and
// may be read, but replacing the file would send the logger's next lines into the old one. The
// same when it holds the file through another name (a second hard link).
TEST_F(FileSettling, AFileHeldOpenPastTheLimitIsReadButReplacedOnlyWithTheAuthorsWord) {
  const HeldOpenLimitOfNothing limit;
  for (const std::string held_through : {"livre.org", "copie-de-livre.org"}) {
    SCOPED_TRACE(held_through);
    std::filesystem::remove(dir / "copie-de-livre.org");
    put(dir / "livre.org", "abc");
    if (held_through != "livre.org") std::filesystem::create_hard_link(dir / "livre.org", dir / held_through);
    const int logger = ::open(at(held_through).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(logger, 0);
    const Reply state = read("livre.org");
    ASSERT_FALSE(state.is_error()) << state.error;
    EXPECT_EQ(state.value["beingWritten"], false);
    EXPECT_EQ(state.value["heldOpen"], true);
    EXPECT_EQ(state.value["writersKnown"], true);

    EXPECT_EQ(write_over_abc("livre.org").error, "Fichier tenu ouvert en écriture par un autre programme: " + at("livre.org"));
    EXPECT_EQ(slurp(dir / "livre.org"), "abc");
    ASSERT_FALSE(write_over_abc("livre.org", true).is_error());
    EXPECT_EQ(slurp(dir / "livre.org"), "merged");
    ::close(logger);
  }
}

// Where the system cannot tell who writes a file (a FUSE mount: another machine, or the daemon
// behind it, writes unseen by a lease), the read says so rather than that nobody writes it.
TEST_F(FileSettling, AFileOnAFuseMountIsToldAsNotKnowingItsWriters) {
  if (::geteuid() != 0 || std::system("command -v bindfs >/dev/null 2>&1") != 0) GTEST_SKIP() << "bindfs, run as root, is needed";
  put(dir / "below" / "livre.org", "abc");
  std::filesystem::create_directories(dir / "mount");
  const std::string mount = (dir / "mount").string();
  if (std::system(("bindfs '" + (dir / "below").string() + "' '" + mount + "'").c_str()) != 0) GTEST_SKIP() << "bindfs could not mount";
  struct Unmount {
    std::string at;
    ~Unmount() { [[maybe_unused]] const int unmounted = std::system(("umount '" + at + "' 2>/dev/null || fusermount -u '" + at + "'").c_str()); }
  } unmount{mount};

  const Reply state = read("mount/livre.org");
  ASSERT_FALSE(state.is_error()) << state.error;
  EXPECT_EQ(state.value["content"], "abc");
  EXPECT_EQ(state.value["writersKnown"], false);
  EXPECT_EQ(state.value["beingWritten"], false);
  // On the local disk below, the same file's writers are known.
  EXPECT_EQ(read("below/livre.org").value["writersKnown"], true);
}

TEST_F(FileSettling, TheStampChangesWithTheFileAndOnlyThen) {
  put(dir / "a.org", "abc");
  const Reply first = read("a.org");
  const Reply again = read("a.org");
  EXPECT_EQ(first.value["stamp"], again.value["stamp"]);
  put(dir / "a.org", "abcd");
  EXPECT_NE(read("a.org").value["stamp"], first.value["stamp"]);
  // Without `withState`, the text alone, as every other reader wants it.
  EXPECT_EQ(harness.call("read_text_file", Json{{"path", at("a.org")}}).value, "abcd");
  EXPECT_EQ(read("missing.org").error, "Lecture impossible: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace velmora
