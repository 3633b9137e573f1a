// A file another program still writes in place: a read says so, and a conditional write is
// refused (the page puts it off) rather than landing between the other program's two halves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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
  Reply write_over_abc(const std::string& name) {
    return harness.call("write_text_file", Json{{"path", at(name)}, {"content", "merged"}, {"expectedSha256", sha256_of_abc}});
  }
};

TEST_F(FileSettling, AFileHeldOpenForWritingIsToldAndNotWrittenOver) {
  put(dir / "livre.org", "abc");
  // Truncated and half written by a writer that keeps it open, as an editor saving in place.
  const int writer = ::open(at("livre.org").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const Reply half = read("livre.org");
  ASSERT_FALSE(half.is_error()) << half.error;
  EXPECT_EQ(half.value["content"], "abc");
  EXPECT_EQ(half.value["beingWritten"], true);

  EXPECT_EQ(write_over_abc("livre.org").error, "Fichier en cours d'écriture par un autre programme: " + at("livre.org"));
  EXPECT_EQ(slurp(dir / "livre.org"), "abc");

  // Closed: the file has settled as far as writers go, and the same write lands.
  ::close(writer);
  const Reply closed = read("livre.org");
  EXPECT_EQ(closed.value["beingWritten"], false);
  EXPECT_GE(closed.value["changedAgoMs"].get<std::int64_t>(), 0);
  ASSERT_FALSE(write_over_abc("livre.org").is_error());
  EXPECT_EQ(slurp(dir / "livre.org"), "merged");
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
