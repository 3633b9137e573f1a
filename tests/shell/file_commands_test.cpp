#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "support/command_harness.hpp"
#include "support/ordinary_user.hpp"
#include "support/temp_folder.hpp"
#include "util/file_io.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::put;
using testing::slurp;
using testing::TempFolder;

class FileCommands : public ::testing::Test {
 protected:
  CommandHarness harness;
  TempFolder dir;
  std::string at(const std::string& name) { return (dir / name).string(); }
};

TEST_F(FileCommands, TextRoundTripCreatesMissingFolders) {
  const std::string path = at("a/b/c.org");
  const std::string text = "* Chapitre été\r\n\xEF\xBB\xBFwith BOM kept\n";
  EXPECT_TRUE(harness.call("write_text_file", Json{{"path", path}, {"content", text}}).value.is_null());
  const Reply read = harness.call("read_text_file", Json{{"path", path}});
  ASSERT_FALSE(read.is_error()) << read.error;
  EXPECT_EQ(read.value, text);
}

TEST_F(FileCommands, ReadFailures) {
  put(dir / "latin1.txt", "caf\xE9");
  fs::create_directory(dir / "folder");
  struct Case {
    std::string path;
    std::string expected;
  } cases[] = {
      {at("latin1.txt"), "Lecture impossible: stream did not contain valid UTF-8"},
      {at("missing.org"), "Lecture impossible: No such file or directory (os error 2)"},
      {at("folder"), "Lecture impossible: Is a directory (os error 21)"},
  };
  for (const auto& c : cases) EXPECT_EQ(harness.call("read_text_file", Json{{"path", c.path}}).error, c.expected);
  EXPECT_EQ(harness.call("read_binary_file", Json{{"path", at("missing.org")}}).error,
            "Lecture impossible: No such file or directory (os error 2)");
}

TEST_F(FileCommands, AReadNamingTheStampAFileStillBearsDoesNotReadItAgain) {
  const auto read = [&](const std::optional<std::string>& unless_stamp) {
    Json args{{"path", at("livre.org")}, {"withState", true}};
    if (unless_stamp) args["unlessStamp"] = *unless_stamp;
    return harness.call("read_text_file", args);
  };
  put(dir / "livre.org", "abc");
  const std::string stamp = read(std::nullopt).value["stamp"];

  const Reply same = read(stamp);
  ASSERT_FALSE(same.is_error()) << same.error;
  EXPECT_EQ(same.value["unchanged"], true);
  EXPECT_FALSE(same.value.contains("content"));
  EXPECT_EQ(same.value["stamp"], stamp);

  // Whatever changed the file since the read named (or a stamp it never bore), it is read whole.
  struct Case {
    const char* what;
    std::function<void()> change;
    std::optional<std::string> named;
    std::string expected;
  } cases[] = {
      {"a stamp it never bore", [] {}, "0:0:0:0.0:0.0", "abc"},
      {"written longer in place", [&] { put(dir / "livre.org", "abcd"); }, std::nullopt, "abcd"},
      {"replaced by another file of the same text",
       [&] {
         put(dir / "other.org", "abcd");
         fs::rename(dir / "other.org", dir / "livre.org");
       },
       std::nullopt, "abcd"},
  };
  for (const auto& c : cases) {
    const std::string before = read(std::nullopt).value["stamp"];
    c.change();
    const Reply reply = read(c.named.value_or(before));
    ASSERT_FALSE(reply.is_error()) << c.what << ": " << reply.error;
    EXPECT_FALSE(reply.value.contains("unchanged")) << c.what;
    EXPECT_EQ(reply.value["content"], c.expected) << c.what;
  }

  // Held open by a writer, it is read whole too, its stamp unchanged or not.
  const std::string held_stamp = read(std::nullopt).value["stamp"];
  const int writer = ::open(at("livre.org").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const Reply held = read(held_stamp);
  ::close(writer);
  EXPECT_EQ(held.value["content"], "abcd");
  EXPECT_EQ(held.value["beingWritten"], true);
}

TEST_F(FileCommands, WriteUnderAFileAsParentAnswersTheSystemTextAlone) {
  put(dir / "plain", "x");
  EXPECT_EQ(harness.call("write_text_file", Json{{"path", at("plain/sub/x.org")}, {"content", "y"}}).error,
            "Not a directory (os error 20)");
}

TEST_F(FileCommands, MissingContentWritesNothing) {
  const Reply reply = harness.call("write_text_file", Json{{"path", at("x.org")}});
  EXPECT_EQ(reply.error,
            "invalid args `content` for command `write_text_file`: command write_text_file missing required key content");
  EXPECT_FALSE(fs::exists(dir / "x.org"));
}

TEST_F(FileCommands, WriteTextKeepsModeAndWritesThroughLinks) {
  put(dir / "real.org", "old");
  ::chmod(at("real.org").c_str(), 0640);
  fs::create_symlink("real.org", dir / "link.org");
  ASSERT_FALSE(harness.call("write_text_file", Json{{"path", at("link.org")}, {"content", "new"}}).is_error());
  EXPECT_TRUE(fs::is_symlink(dir / "link.org"));
  EXPECT_EQ(slurp(dir / "real.org"), "new");
  EXPECT_EQ(fs::status(dir / "real.org").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// As an ordinary user (root may write anything): a file the user may not write is refused,
// never replaced through the folder, and keeps its content and mode.
TEST_F(FileCommands, RefusedWritesKeepTheOldContent) {
  RUN_AS_ORDINARY_USER();
  put(dir / "ro/book.org", "precious");
  ::chmod(at("ro").c_str(), 0555);
  put(dir / "lecture-seule.org", "precious");
  ::chmod(at("lecture-seule.org").c_str(), 0444);
  put(dir / "source.org", "copied");

  struct Case {
    std::string command;
    Json args;
    std::string error;
  } cases[] = {
      {"write_text_file", Json{{"path", at("ro/book.org")}, {"content", "new"}},
       "Écriture impossible: Permission denied (os error 13)"},
      {"write_text_file", Json{{"path", at("lecture-seule.org")}, {"content", "new"}},
       "Écriture impossible: Permission denied (os error 13)"},
      {"copy_file", Json{{"source", at("source.org")}, {"dest", at("lecture-seule.org")}},
       "Copie impossible: Permission denied (os error 13)"},
      // Creating a missing parent folder fails before any file is touched: the text alone.
      {"write_text_file", Json{{"path", at("ro/new/x.org")}, {"content", "new"}}, "Permission denied (os error 13)"},
  };
  for (const auto& c : cases) EXPECT_EQ(harness.call(c.command, c.args).error, c.error) << dump_json(c.args);
  ::chmod(at("ro").c_str(), 0755);
  EXPECT_EQ(slurp(dir / "ro/book.org"), "precious");
  EXPECT_EQ(slurp(dir / "lecture-seule.org"), "precious");
  EXPECT_EQ(fs::status(dir / "lecture-seule.org").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3) << "no file left beside";
}

// SHA-256 of "abc" and of no bytes at all, from the standard's own examples.
constexpr const char* sha256_of_abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* sha256_of_a = "06f961b802bc46ee168555f066d28f4f0e9afdf3f88174c1ee6f9de004fc30a0";  // "A\n"
constexpr const char* sha256_of_b = "c0cde77fa8fef97d476c10aad3d2d54fcc2f336140d073651c2dcccf1e379fd6";  // "B\n"
constexpr const char* sha256_of_nothing = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST_F(FileCommands, ConditionalWriteReplacesAFileStillHoldingWhatWasRead) {
  struct Case {
    std::string name;
    std::string old_content;
    std::string expected;
  } cases[] = {
      {"abc.org", "abc", sha256_of_abc},
      {"empty.org", "", sha256_of_nothing},
  };
  for (const auto& c : cases) {
    put(dir / c.name, c.old_content);
    ::chmod(at(c.name).c_str(), 0640);
    const Reply reply =
        harness.call("write_text_file", Json{{"path", at(c.name)}, {"content", "merged"}, {"expectedSha256", c.expected}});
    ASSERT_FALSE(reply.is_error()) << c.name << ": " << reply.error;
    EXPECT_EQ(slurp(dir / c.name), "merged") << c.name;
    EXPECT_EQ(fs::status(dir / c.name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << c.name;
  }
  // Through a link, the file it points to is compared and written.
  put(dir / "real.org", "abc");
  fs::create_symlink("real.org", dir / "link.org");
  ASSERT_FALSE(harness.call("write_text_file",
                            Json{{"path", at("link.org")}, {"content", "new"}, {"expectedSha256", sha256_of_abc}})
                   .is_error());
  EXPECT_TRUE(fs::is_symlink(dir / "link.org"));
  EXPECT_EQ(slurp(dir / "real.org"), "new");
  // A null hash is a write without condition, as before.
  ASSERT_FALSE(
      harness.call("write_text_file", Json{{"path", at("real.org")}, {"content", "x"}, {"expectedSha256", nullptr}}).is_error());
  EXPECT_EQ(slurp(dir / "real.org"), "x");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4) << "no file left beside";
}

// What another program wrote after the page's read is never replaced: the file keeps its bytes
// and the page gets a text it can tell apart from other failures, naming the file.
TEST_F(FileCommands, ConditionalWriteRefusesAFileChangedOrGoneSinceTheRead) {
  put(dir / "changed.org", "abc, then an outside edit\n");
  put(dir / "crlf.org", "abc\r\n");
  fs::create_directory(dir / "gone");
  struct Case {
    std::string path;
    std::optional<std::string> left;  // the content found afterwards; nothing: still no file
  } cases[] = {
      {at("changed.org"), "abc, then an outside edit\n"},
      {at("crlf.org"), "abc\r\n"},
      {at("missing.org"), std::nullopt},
      {at("gone/sub/missing.org"), std::nullopt},
  };
  for (const auto& c : cases) {
    const Reply reply =
        harness.call("write_text_file", Json{{"path", c.path}, {"content", "merged"}, {"expectedSha256", sha256_of_abc}});
    EXPECT_EQ(reply.error, "Fichier modifié entre-temps: " + c.path);
    if (c.left) {
      EXPECT_EQ(slurp(c.path), *c.left);
    } else {
      EXPECT_FALSE(fs::exists(c.path)) << c.path;
    }
  }
  EXPECT_FALSE(fs::exists(dir / "gone/sub")) << "no folder is made for a file that is gone";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3) << "no file left beside";
}

TEST_F(FileCommands, ConditionalWriteRefusesAMalformedHashBeforeTouchingTheFile) {
  put(dir / "book.org", "abc");
  const std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  for (const Json& hash : {Json(upper), Json("abc"), Json("")}) {
    EXPECT_EQ(harness.call("write_text_file", Json{{"path", at("book.org")}, {"content", "new"}, {"expectedSha256", hash}}).error,
              "invalid args `expectedSha256` for command `write_text_file`: expected 64 lowercase hexadecimal digits");
  }
  EXPECT_EQ(harness.call("write_text_file", Json{{"path", at("book.org")}, {"content", "new"}, {"expectedSha256", 5}}).error,
            "invalid args `expectedSha256` for command `write_text_file`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(slurp(dir / "book.org"), "abc");
}

TEST_F(FileCommands, OwnerOnlyWriteCreatesAPrivateFileAndNeverReplacesOne) {
  // A loose umask must not widen the mode of a secret.
  const mode_t old_umask = ::umask(0);
  const Json args{{"path", at("keys/cle.txt")}, {"content", "AGE-SECRET-KEY-1X\n"}, {"ownerOnly", true}};
  const Reply created = harness.call("write_text_file", args);
  ::umask(old_umask);
  ASSERT_FALSE(created.is_error()) << created.error;
  EXPECT_EQ(slurp(dir / "keys/cle.txt"), "AGE-SECRET-KEY-1X\n");
  EXPECT_EQ(fs::status(dir / "keys/cle.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "keys"), fs::directory_iterator()), 1);

  // An existing file, and a dangling link that would create a file elsewhere, both stay as they are.
  put(dir / "old.txt", "older key");
  fs::create_symlink(dir / "elsewhere.txt", dir / "dangling.txt");
  for (const std::string name : {"old.txt", "dangling.txt"}) {
    const Reply refused =
        harness.call("write_text_file", Json{{"path", at(name)}, {"content", "new"}, {"ownerOnly", true}});
    EXPECT_EQ(refused.error, "Le fichier " + at(name) + " existe déjà. Choisissez un autre emplacement.");
  }
  EXPECT_EQ(slurp(dir / "old.txt"), "older key");
  EXPECT_FALSE(fs::exists(dir / "elsewhere.txt"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);

  // Without the flag (or with null) the ordinary replacing write is kept.
  ASSERT_FALSE(harness.call("write_text_file", Json{{"path", at("old.txt")}, {"content", "a"}, {"ownerOnly", nullptr}}).is_error());
  ASSERT_FALSE(harness.call("write_text_file", Json{{"path", at("old.txt")}, {"content", "b"}, {"ownerOnly", false}}).is_error());
  EXPECT_EQ(slurp(dir / "old.txt"), "b");
  EXPECT_EQ(harness.call("write_text_file", Json{{"path", at("x")}, {"content", "c"}, {"ownerOnly", "yes"}}).error,
            "invalid args `ownerOnly` for command `write_text_file`: invalid type: string \"yes\", expected a boolean");
}

TEST_F(FileCommands, CreateNewMakesAMissingFileAndNeverWritesThroughWhatIsThere) {
  // A book folder whose entries point outside it: creating a starter must never make the
  // link's target appear there.
  const fs::path book = dir / "livre";
  const fs::path outside = dir / "ailleurs";
  fs::create_directories(book);
  fs::create_directories(outside);
  put(outside / "existant.org", "texte d'autrui");
  put(book / "present.org", "déjà là");
  fs::create_symlink(outside / "perdu.org", book / "glossaire.org");
  fs::create_symlink(outside / "existant.org", book / "book_meta.org");
  const auto create = [&](const std::string& name) {
    return harness.call("write_text_file",
                        Json{{"path", (book / name).string()}, {"content", "* Starter\n"}, {"createNew", true}});
  };

  struct Case {
    std::string name;
    std::string error;  // empty: created
  } cases[] = {
      {"glossaire.org", "Création impossible: " + (book / "glossaire.org").string() + " est un lien symbolique (vers " +
                            (outside / "perdu.org").string() + ") ; aucun fichier n'est créé à travers un lien."},
      {"book_meta.org", "Création impossible: " + (book / "book_meta.org").string() + " est un lien symbolique (vers " +
                            (outside / "existant.org").string() + ") ; aucun fichier n'est créé à travers un lien."},
      {"present.org", "Création impossible: " + (book / "present.org").string() + " existe déjà."},
      {"nouveau.org", ""},
  };
  for (const auto& c : cases) {
    const Reply reply = create(c.name);
    EXPECT_EQ(reply.error, c.error) << c.name;
  }
  EXPECT_EQ(slurp(book / "nouveau.org"), "* Starter\n");
  EXPECT_EQ(fs::status(book / "nouveau.org").permissions() & fs::perms::all, static_cast<fs::perms>(default_new_file_mode()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "perdu.org"))) << "nothing is created outside the book";
  EXPECT_EQ(slurp(outside / "existant.org"), "texte d'autrui");
  EXPECT_EQ(slurp(book / "present.org"), "déjà là");
  EXPECT_TRUE(fs::is_symlink(book / "glossaire.org"));
  EXPECT_EQ(std::distance(fs::directory_iterator(book), fs::directory_iterator()), 4) << "no temporary file left";
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

TEST_F(FileCommands, BinaryReadAnswersRawBytes) {
  put(dir / "img.bin", std::string("\x00\xFF\x10", 3));
  const Reply reply = harness.call("read_binary_file", Json{{"path", at("img.bin")}});
  ASSERT_EQ(reply.kind, Reply::Kind::bytes);
  EXPECT_EQ(reply.bytes, std::string("\x00\xFF\x10", 3));
}

TEST_F(FileCommands, BinaryWriteFindsTheFirstFreeName) {
  struct Case {
    std::vector<std::string> taken;
    std::string target;
    std::string written;
  } cases[] = {
      {{}, "free.png", "free.png"},
      {{"x.png", "x_2.png"}, "x.png", "x_3.png"},
      {{"photo.jpg"}, "photo.jpg", "photo_2.jpg"},
      {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar_2.gz"},
      {{"notes"}, "notes", "notes_2"},
      {{"photo."}, "photo.", "photo_2"},
      {{".hidden"}, ".hidden", ".hidden_2"},
  };
  for (const auto& c : cases) {
    TempFolder case_dir;
    for (const auto& name : c.taken) put(case_dir / name, "taken");
    const Reply reply =
        harness.call("write_binary_file", Json{{"path", (case_dir / c.target).string()}, {"bytes", {1, 2, 3}}});
    ASSERT_FALSE(reply.is_error()) << reply.error;
    EXPECT_EQ(reply.value, (case_dir / c.written).string());
    EXPECT_EQ(slurp(case_dir / c.written), "\x01\x02\x03");
    for (const auto& name : c.taken) EXPECT_EQ(slurp(case_dir / name), "taken");
  }
}

TEST_F(FileCommands, BinaryWriteNeverWritesThroughADanglingLinkNorWhenAllNamesAreTaken) {
  fs::create_symlink(dir / "nowhere.png", dir / "pic.png");
  const Reply first = harness.call("write_binary_file", Json{{"path", at("pic.png")}, {"bytes", Json::array()}});
  EXPECT_EQ(first.value, at("pic_2.png"));
  EXPECT_FALSE(fs::exists(dir / "nowhere.png"));

  put(dir / "full/a.bin", "0");
  for (int n = 2; n <= 999; ++n) put(dir / ("full/a_" + std::to_string(n) + ".bin"), "0");
  const Reply full = harness.call("write_binary_file", Json{{"path", at("full/a.bin")}, {"bytes", {9}}});
  EXPECT_EQ(full.error, "Écriture impossible: File exists (os error 17)");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "full"), fs::directory_iterator()), 999);
}

TEST_F(FileCommands, BinaryWriteRefusesAByteAbove255BeforeWriting) {
  const Reply reply = harness.call("write_binary_file", Json{{"path", at("b.bin")}, {"bytes", {1, 300}}});
  EXPECT_TRUE(reply.is_error());
  EXPECT_FALSE(fs::exists(dir / "b.bin"));
}

TEST_F(FileCommands, CopyReplacesDestAndTakesTheSourceMode) {
  put(dir / "src.jpg", "picture");
  ::chmod(at("src.jpg").c_str(), 0600);
  put(dir / "out/dest.jpg", "old");
  const Reply reply = harness.call("copy_file", Json{{"source", at("src.jpg")}, {"dest", at("out/dest.jpg")}});
  EXPECT_EQ(reply.value, at("out/dest.jpg"));
  EXPECT_EQ(slurp(dir / "out/dest.jpg"), "picture");
  EXPECT_EQ(fs::status(dir / "out/dest.jpg").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(FileCommands, CopyOntoItselfKeepsTheContent) {
  put(dir / "same.txt", "keep me");
  fs::create_directory(dir / "sub");
  const Reply reply = harness.call("copy_file", Json{{"source", at("same.txt")}, {"dest", at("sub/../same.txt")}});
  EXPECT_EQ(reply.value, at("sub/../same.txt"));
  EXPECT_EQ(slurp(dir / "same.txt"), "keep me");
}

TEST_F(FileCommands, CopyFromSomethingThatIsNotAFile) {
  fs::create_directory(dir / "folder");
  for (const std::string& source : {at("folder"), at("missing")}) {
    EXPECT_EQ(harness.call("copy_file", Json{{"source", source}, {"dest", at("d")}}).error,
              "Fichier source introuvable: " + source);
  }
}

// A received book may hold a named pipe in the place of one of its files: each read answers at
// once (a blocking open would hold the window until another program wrote to the pipe) and
// names the file it refused.
TEST_F(FileCommands, APipeIsRefusedAtOnceAndNamed) {
  ASSERT_EQ(::mkfifo(at("book_meta.org").c_str(), 0600), 0);
  const std::string refusal =
      "Lecture impossible de book_meta.org: ce n'est pas un fichier ordinaire (un tube, un périphérique ou une socket)";
  EXPECT_EQ(harness.call("read_text_file", Json{{"path", at("book_meta.org")}}).error, refusal);
  EXPECT_EQ(harness.call("read_binary_file", Json{{"path", at("book_meta.org")}}).error, refusal);
  EXPECT_EQ(harness.call("copy_file", Json{{"source", at("book_meta.org")}, {"dest", at("d")}}).error,
            "Fichier source introuvable: " + at("book_meta.org"));
}

// A book file that is a link leading out of its folder (a received glossary linked to the
// author's ~/.profile) is written through only with the author's yes; without it, every kind
// of replacing write is refused, naming the file and where it leads, and the file outside
// keeps every byte. Links inside the folder are written through as before.
TEST_F(FileCommands, AWriteThroughALinkOutNeedsTheAuthorsYes) {
  const std::string profile = "export PATH=$HOME/bin:$PATH\n";
  put(dir / "home/.profile", profile);
  fs::create_directories(dir / "roman");
  fs::create_symlink("../home/.profile", dir / "roman/glossaire.org");
  put(dir / "import.org", "* Glossaire\n");
  const std::string glossary = at("roman/glossaire.org");
  const std::string refusal = "glossaire.org est un lien symbolique qui mène hors du dossier du livre, vers " +
                              at("home/.profile") + " : rien n'y est écrit sans votre accord.";
  // Reading through it is allowed: the author sees the text.
  EXPECT_EQ(harness.call("read_text_file", Json{{"path", glossary}}).value, profile);
  struct Case {
    const char* description;
    std::string command;
    Json args;
    std::string error;
  } cases[] = {
      {"a plain write", "write_text_file", Json{{"path", glossary}, {"content", "** Ombre\n"}}, refusal},
      {"a write said no to", "write_text_file",
       Json{{"path", glossary}, {"content", "** Ombre\n"}, {"throughLinkOut", false}}, refusal},
      {"a conditional write", "write_text_file",
       Json{{"path", glossary}, {"content", "** Ombre\n"}, {"expectedSha256", sha256_of_nothing}}, refusal},
      {"a copy", "copy_file", Json{{"source", at("import.org")}, {"dest", glossary}}, "Copie impossible: " + refusal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(harness.call(c.command, c.args).error, c.error);
    EXPECT_EQ(slurp(dir / "home/.profile"), profile);
    EXPECT_TRUE(fs::is_symlink(dir / "roman/glossaire.org"));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "roman"), fs::directory_iterator()), 1) << "nothing left beside";

  // The author said yes for this opening: the write goes where the link leads.
  const Reply allowed =
      harness.call("write_text_file", Json{{"path", glossary}, {"content", "** Ombre\n"}, {"throughLinkOut", true}});
  ASSERT_FALSE(allowed.is_error()) << allowed.error;
  EXPECT_EQ(slurp(dir / "home/.profile"), "** Ombre\n");
  EXPECT_TRUE(fs::is_symlink(dir / "roman/glossaire.org"));
}

// A file in one of the book's folders is judged against the book's folder, not its own: a
// translation in i18n/ that links to a file elsewhere in the book is written without a word,
// through a book folder reached by a link as well; one leading out of the book is refused.
TEST_F(FileCommands, ALinkOutIsJudgedAgainstTheBooksFolder) {
  const std::string profile = "export PATH=$HOME/bin:$PATH\n";
  put(dir / "home/.profile", profile);
  put(dir / "roman/traductions/livre.en.org", "abc");
  fs::create_directories(dir / "roman/i18n");
  fs::create_symlink("../traductions/livre.en.org", dir / "roman/i18n/livre.en.org");
  fs::create_symlink("../../home/.profile", dir / "roman/i18n/glossaire.en.org");
  fs::create_directory_symlink("roman", dir / "lien-roman");

  struct Case {
    const char* description;
    std::string book;
    Json extra;
  } inside[] = {
      // The file holds "abc" until the first write.
      {"a conditional write", "roman/", Json{{"expectedSha256", sha256_of_abc}}},
      {"a plain write", "roman", Json::object()},
      {"through a book folder reached by a link", "lien-roman", Json::object()},
  };
  int round = 0;
  for (const Case& c : inside) {
    SCOPED_TRACE(c.description);
    const std::string text = "* Round " + std::to_string(++round) + "\n";
    Json args{{"path", at(c.book) + "/i18n/livre.en.org"}, {"content", text}, {"bookFolder", at(c.book)}};
    args.update(c.extra);
    const Reply written = harness.call("write_text_file", args);
    ASSERT_FALSE(written.is_error()) << written.error;
    EXPECT_EQ(slurp(dir / "roman/traductions/livre.en.org"), text);
    EXPECT_TRUE(fs::is_symlink(dir / "roman/i18n/livre.en.org"));
  }

  const Reply refused = harness.call(
      "write_text_file",
      Json{{"path", at("roman/i18n/glossaire.en.org")}, {"content", "** Ombre\n"}, {"bookFolder", at("roman")}});
  EXPECT_EQ(refused.error, "glossaire.en.org est un lien symbolique qui mène hors du dossier du livre, vers " +
                               at("home/.profile") + " : rien n'y est écrit sans votre accord.");
  EXPECT_EQ(slurp(dir / "home/.profile"), profile);
  EXPECT_TRUE(fs::is_symlink(dir / "roman/i18n/glossaire.en.org"));
}

// The yes holds for the place the author was shown. A glossary linked to outside/glossA.org is
// allowed; another program then points the link at glossB.org: every write is refused, naming
// both places, and glossB.org keeps its bytes. Pointed back, the write lands in glossA.org. The
// same holds for a translation whose whole i18n/ folder leads out.
TEST_F(FileCommands, AYesToWriteThroughALinkHoldsForTheTargetItNamed) {
  put(dir / "outside/glossA.org", "A\n");
  put(dir / "outside/glossB.org", "B\n");
  put(dir / "outside/i18n-a/livre.en.org", "en\n");
  put(dir / "outside/i18n-b/livre.en.org", "en b\n");
  fs::create_directories(dir / "roman");
  const fs::path link = dir / "roman/glossaire.org";
  fs::create_symlink("../outside/glossA.org", link);
  fs::create_directory_symlink("../outside/i18n-a", dir / "roman/i18n");
  const std::string allowed = at("outside/glossA.org");
  const std::string glossary = at("roman/glossaire.org");
  const auto write = [&](const std::string& path, const std::string& target, Json extra = Json::object()) {
    Json args{{"path", path}, {"content", "Ombre\n"}, {"throughLinkOut", true}, {"linkTarget", target},
              {"bookFolder", at("roman")}};
    args.update(extra);
    return harness.call("write_text_file", args);
  };

  const Reply first = write(glossary, allowed, Json{{"expectedSha256", sha256_of_a}});
  ASSERT_FALSE(first.is_error()) << first.error;
  EXPECT_EQ(slurp(dir / "outside/glossA.org"), "Ombre\n");

  fs::remove(link);
  fs::create_symlink("../outside/glossB.org", link);
  const std::string moved = "Lien modifié depuis votre accord: glossaire.org mène maintenant vers " +
                            at("outside/glossB.org") + ", et non plus vers " + allowed +
                            " où l'écriture a été autorisée : rien n'y est écrit.";
  for (const Json& extra : {Json::object(), Json{{"expectedSha256", sha256_of_b}}}) {
    SCOPED_TRACE(dump_json(extra));
    EXPECT_EQ(write(glossary, allowed, extra).error, moved);
    EXPECT_EQ(slurp(dir / "outside/glossB.org"), "B\n");
    EXPECT_EQ(slurp(dir / "outside/glossA.org"), "Ombre\n");
  }

  // Pointed back where the author said yes: written there again, the link left as it is.
  fs::remove(link);
  fs::create_symlink(dir / "outside/glossA.org", link);
  const Reply back = write(glossary, allowed);
  ASSERT_FALSE(back.is_error()) << back.error;
  EXPECT_TRUE(fs::is_symlink(link));

  // A translation reached through an i18n/ folder that leads out.
  const std::string translation = at("roman/i18n/livre.en.org");
  const Reply translated = write(translation, at("outside/i18n-a/livre.en.org"));
  ASSERT_FALSE(translated.is_error()) << translated.error;
  EXPECT_EQ(slurp(dir / "outside/i18n-a/livre.en.org"), "Ombre\n");
  fs::remove(dir / "roman/i18n");
  fs::create_directory_symlink("../outside/i18n-b", dir / "roman/i18n");
  EXPECT_EQ(write(translation, at("outside/i18n-a/livre.en.org")).error.rfind("Lien modifié depuis votre accord: ", 0), 0u);
  EXPECT_EQ(slurp(dir / "outside/i18n-b/livre.en.org"), "en b\n");
}

}  // namespace
}  // namespace velmora
