// encrypt_book, decrypt_book and generate_age_keypair as the security view calls them: every
// refusal changes nothing on disk, a failure leaves no half archive or half folder, and the
// folder is deleted only once its archive is complete.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "crypto_fixtures.hpp"
#include "publish/book_crypto.hpp"
#include "support/command_harness.hpp"

namespace velmora {
namespace {

using namespace velmora::testing;

// Passphrase cases run at a low scrypt cost; the age interoperability tests use age's own.
constexpr int quick_work_factor = 10;

// Each test gets a fresh temporary folder holding the book "roman" built by make_book, and a new
// age key pair whose private and public texts the tests pass as key lists.
class CryptoCommands : public ::testing::Test {
 protected:
  // Runs before every test, so no two tests share a key. Only the identity text (private) and the
  // recipient text (public) derived from the secret are kept.
  void SetUp() override {
    make_book(book, dir / "ailleurs");
    const age::Key32 secret = age::generate_secret_key();
    private_key = age::identity_text(secret);
    public_key = age::recipient_text(age::public_key_of(secret));
  }

  // Calls encrypt_book through the harness with the same Json fields the security view sends. A
  // null output lets the command choose the default name; the tests expect roman.livre.age beside
  // the book.
  Reply encrypt(const Json& passphrase, const Json& keys, const Json& output = nullptr, bool delete_source = false) {
    return harness.call("encrypt_book", Json{{"bookPath", book.string()},
                                             {"outputPath", output},
                                             {"passphrase", passphrase},
                                             {"publicKeys", keys},
                                             {"deleteSource", delete_source}});
  }
  // Calls decrypt_book the same way. With a null output, the folder is restored at the default
  // path, for example roman.livre.age back to roman.
  Reply decrypt(const fs::path& archive, const Json& passphrase, const Json& keys, const Json& output = nullptr) {
    return harness.call("decrypt_book", Json{{"archivePath", archive.string()},
                                             {"outputPath", output},
                                             {"passphrase", passphrase},
                                             {"privateKeys", keys}});
  }
  // Calls encrypt_book directly rather than through the harness, so the scrypt cost can be lowered
  // to quick_work_factor. No public keys are given, so only the passphrase seals the archive.
  Result<EncryptedBook> encrypt_with_passphrase(const std::string& passphrase, std::optional<std::string> output = {},
                                              bool delete_source = false) {
    return encrypt_book(
        EncryptBookRequest{book.string(), std::move(output), passphrase, std::nullopt, delete_source, quick_work_factor});
  }

  // Dispatches a command by name with a Json argument and returns a Reply that holds either an
  // error text or a value.
  CommandHarness harness;
  TempFolder dir;
  // Initialized from dir, so dir must stay declared before it: members are built in declaration
  // order.
  fs::path book = dir / "roman";
  std::string private_key, public_key;
};

// Every refused request sets deleteSource to true, so a refusal that went ahead anyway would show
// up as a missing book. Comparing the whole listing before and after also catches a stray archive
// or temporary file.
TEST_F(CryptoCommands, EncryptionRefusalsWriteNothing) {
  put(dir / "pris.age", "déjà là");
  // A dangling link counts as an existing file: the lien-mort.age case expects the same "existe
  // déjà" refusal as a real file.
  fs::create_symlink(dir / "nulle-part", dir / "lien-mort.age");
  // Taken after the two occupying entries are made, so the listing every case is checked against
  // already includes them.
  const auto before = listing(dir.path());
  const std::string taken = (dir / "pris.age").string();
  struct Case {
    std::string book;
    Json passphrase, keys, output;
    std::string error;
  } cases[] = {
      {(dir / "absent").string(), "pp", nullptr, nullptr, "Le dossier du livre est introuvable."},
      {(book / "livre.org").string(), "pp", nullptr, nullptr, "Le dossier du livre est introuvable."},
      {book.string(), "pp", public_key, nullptr,
       "age ne permet pas de combiner une phrase de passe et des clés publiques dans le même fichier : choisissez "
       "l'une des deux méthodes."},
      {book.string(), " \t\n", nullptr, nullptr,
       "Indiquez une phrase de passe ou une clé publique pour chiffrer le livre."},
      {book.string(), nullptr, "\n", nullptr, "Indiquez une phrase de passe ou une clé publique pour chiffrer le livre."},
      {book.string(), "\u00A0\u3000 ", "\u2003", nullptr,
       "Indiquez une phrase de passe ou une clé publique pour chiffrer le livre."},
      {book.string(), nullptr, "# mes lecteurs\r\n\n   \n  # autre", nullptr, "Indiquez au moins une clé publique valide."},
      {book.string(), nullptr, public_key + "\r\n  age1pasunecle \r\n", nullptr, "Clé publique invalide : age1pasunecle"},
      {book.string(), nullptr, private_key, nullptr, "Clé publique invalide : " + private_key},
      {book.string(), "pp", nullptr, taken, "Le fichier " + taken + " existe déjà. Choisissez un autre emplacement."},
      {book.string(), "pp", nullptr, (dir / "lien-mort.age").string(),
       "Le fichier " + (dir / "lien-mort.age").string() + " existe déjà. Choisissez un autre emplacement."},
      // It would be archived into itself, and deleted with the folder.
      {book.string(), "pp", nullptr, (book / "notes" / "roman.age").string(),
       "Le fichier chiffré ne peut pas être enregistré dans le dossier du livre : choisissez un autre emplacement."},
      {book.string(), "pp", nullptr, (dir / "ailleurs" / ".." / "roman" / "x.age").string(),
       "Le fichier chiffré ne peut pas être enregistré dans le dossier du livre : choisissez un autre emplacement."},
  };
  for (const Case& c : cases) {
    // Calls the harness directly rather than through encrypt(), because here the book path varies
    // per case.
    const Reply reply = harness.call("encrypt_book", Json{{"bookPath", c.book},
                                                          {"outputPath", c.output},
                                                          {"passphrase", c.passphrase},
                                                          {"publicKeys", c.keys},
                                                          {"deleteSource", true}});
    EXPECT_EQ(reply.error, c.error);
    EXPECT_EQ(listing(dir.path()), before) << c.error;
  }
}

// Uses a passphrase with a leading space and deleteSource true. The archive lands at the default
// name, and the book folder is gone afterwards.
TEST_F(CryptoCommands, DeleteSourceRemovesTheFolderOnlyAfterAnArchiveThatRestoresIt) {
  const auto original = listing(book);
  auto archive = encrypt_with_passphrase(" phrase", std::nullopt, true);
  ASSERT_TRUE(archive.ok()) << archive.error();
  EXPECT_EQ(archive->path, (dir / "roman.livre.age").string());
  // Deletion happened only after success; the restore below checks that the archive really holds
  // the whole book.
  EXPECT_FALSE(fs::exists(book));
  // Beside the archive, nothing else: no temporary file left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);

  // The passphrase is used as typed: trimmed, it is another passphrase.
  const Reply wrong = decrypt(archive->path, "phrase", nullptr);
  // The trimmed passphrase fails, and the failure leaves no restored folder behind.
  EXPECT_EQ(wrong.error, "Déchiffrement impossible (phrase de passe ou clé incorrecte ?) : incorrect passphrase");
  EXPECT_FALSE(fs::exists(book));

  // Both a passphrase and keys may be given; the one that fits opens the archive.
  const Reply restored = decrypt(archive->path, " phrase", private_key);
  // Restoring to the default path puts the book back where it was, and the reply's value is that
  // path.
  ASSERT_FALSE(restored.is_error()) << restored.error;
  EXPECT_EQ(restored.value, book.string());
  EXPECT_EQ(listing(book), original);
}

// A key list holding a comment line, blank lines, indentation and trailing spaces still seals for
// both keys. The output goes into a "sortie" folder that does not exist yet.
TEST_F(CryptoCommands, EveryListedKeyOpensTheArchive) {
  const age::Key32 second = age::generate_secret_key();
  const Reply encrypted = encrypt(nullptr, "# éditrice\n" + public_key + "\n\n  " +
                                               age::recipient_text(age::public_key_of(second)) + "  \n",
                                  (dir / "sortie" / "double.livre.age").string());
  ASSERT_FALSE(encrypted.is_error()) << encrypted.error;
  // Without deleteSource, a successful encryption leaves the book in place.
  EXPECT_TRUE(fs::exists(book));
  int n = 0;
  for (const std::string& key : {private_key, age::identity_text(second)}) {
    const fs::path out = dir / ("copie" + std::to_string(++n));
    // A passphrase of spaces alone counts as no passphrase. Keys are given with CRLF line ends and
    // a comment line.
    const Reply restored = decrypt(dir / "sortie" / "double.livre.age", "   ", "\r\n# ma clé\r\n" + key + "\r\n", out.string());
    ASSERT_FALSE(restored.is_error()) << restored.error;
    EXPECT_EQ(listing(out), listing(book));
  }
}

TEST_F(CryptoCommands, DefaultNames) {
  struct Case {
    std::string from, to;
  } archives[] = {
      {"/d/roman.livre.age", "/d/roman"}, {"/d/roman.age", "/d/roman"},
      {"/d/.livre.age", "/d/livre_dechiffre"}, {"/d/roman.livre.age.livre.age", "/d/roman"},
      {"/d/roman.age.age", "/d/roman"}, {"/d/roman.livre.age.age", "/d/roman.livre"},
      {"/d/roman.tar", "/d/roman.tar"}, {"/d/caf\xE9.age", "/d/livre_dechiffre"},
      {"roman.age", "roman"},
  }, books[] = {
      {"/d/roman", "/d/roman.livre.age"}, {"/d/roman/", "/d/roman.livre.age"},
      {"/d/roman/.", "/d/roman.livre.age"}, {"/d/caf\xE9", "/d/livre.livre.age"},
      {"/", "/livre.livre.age"}, {"roman", "roman.livre.age"},
  };
  // The expected names include these cases: a name with a non-UTF-8 byte or an empty stem falls
  // back to livre_dechiffre, and a path with no directory stays relative.
  for (const Case& c : archives) EXPECT_EQ(default_restore_path(c.from).string(), c.to) << c.from;
  // A trailing slash or "/." yields the same archive name as the bare folder. The root and a
  // non-UTF-8 folder name use "livre".
  for (const Case& c : books) EXPECT_EQ(default_archive_path(c.from).string(), c.to) << c.from;
}

TEST_F(CryptoCommands, DecryptionRefusalsLeaveNoFolder) {
  ASSERT_FALSE(encrypt(nullptr, public_key).is_error());
  const fs::path archive = dir / "roman.livre.age";
  // The damaged archives below are derived from this real one: one cut 100 bytes short, one with a
  // single byte flipped (XOR 0x20) at its middle.
  const std::string good = slurp(archive);
  put(dir / "pas-age.livre.age", "bonjour");
  put(dir / "tronque.livre.age", good.substr(0, good.size() - 100));
  std::string altered = good;
  altered[good.size() / 2] ^= 0x20;
  put(dir / "altere.livre.age", altered);
  const age::Key32 stranger = age::generate_secret_key();
  // Taken after the damaged copies are written, so only changes made by the decrypt calls show up.
  const auto before = listing(dir.path());

  struct Case {
    fs::path archive;
    Json passphrase, keys, output;
    std::string error;
  } cases[] = {
      {dir / "absent.age", nullptr, private_key, nullptr, "Le fichier chiffré est introuvable."},
      {book, nullptr, private_key, nullptr, "Le fichier chiffré est introuvable."},
      {archive, nullptr, private_key + "\nAGE-SECRET-KEY-1PASUNECLE", nullptr, "Clé privée invalide."},
      {archive, nullptr, public_key, nullptr, "Clé privée invalide."},
      {archive, " ", "# rien\n", nullptr,
       "Indiquez la phrase de passe et/ou la clé privée utilisée pour chiffrer ce livre."},
      {dir / "pas-age.livre.age", nullptr, private_key, nullptr, "Fichier chiffré invalide : not an age file"},
      {archive, "une phrase", age::identity_text(stranger), nullptr,
       "Déchiffrement impossible (phrase de passe ou clé incorrecte ?) : no identity matched any of the recipients"},
      {archive, nullptr, private_key, book.string(),
       "Le dossier " + book.string() + " existe déjà. Choisissez un autre emplacement."},
      {archive, nullptr, private_key, (book / "livre.org").string(),
       "Le dossier " + (book / "livre.org").string() + " existe déjà. Choisissez un autre emplacement."},
      {dir / "tronque.livre.age", nullptr, private_key, (dir / "neuf" / "plus" / "bas").string(),
       "Lecture du contenu déchiffré impossible : failed to decrypt and authenticate payload chunk"},
      {dir / "altere.livre.age", nullptr, private_key, nullptr,
       "Lecture du contenu déchiffré impossible : failed to decrypt and authenticate payload chunk"},
  };
  // One case restores into dir/neuf/plus/bas, where none of the folders exist. The unchanged
  // listing requires that the folders created for that attempt are removed when the payload fails
  // to authenticate.
  for (const Case& c : cases) {
    const Reply reply = decrypt(c.archive, c.passphrase, c.keys, c.output);
    EXPECT_EQ(reply.error, c.error);
    EXPECT_EQ(listing(dir.path()), before) << c.error;
  }
}

// Builds the hostile tarball with the system tar and seals it with the age tool, so the refusal is
// tested on a stream produced outside this code.
TEST_F(CryptoCommands, AHostileArchiveIsRemovedWithTheFolderItWasUnpackingInto) {
  // A tar whose second entry climbs out, sealed for our key.
  put(dir / "src" / "a.org", "premier");
  put(dir / "src" / "b.org", "second");
  const std::string tarball = (dir / "hostile.tgz").string();
  // -P keeps names as written, and --transform renames b.org to ../../evade.org, so the second
  // entry climbs two folders up while a.org extracts normally first.
  run_ok({"tar", "-czPf", tarball, "-C", (dir / "src").string(), "--transform", "s,^b.org,../../evade.org,", "a.org",
          "b.org"});
  run_ok({"age", "-r", public_key, "-o", (dir / "hostile.age").string(), tarball});
  // Neither x nor y exists beforehand, so the unpacking has to create both.
  const Reply reply = decrypt(dir / "hostile.age", nullptr, private_key, (dir / "x" / "y").string());
  EXPECT_EQ(reply.error.rfind("Extraction impossible : refusing entry ../../evade.org", 0), 0u) << reply.error;
  // The whole created chain is removed, not only y, even though a.org had already been written
  // into it.
  EXPECT_FALSE(fs::exists(dir / "x"));
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evade.org"));
}

TEST_F(CryptoCommands, AFailedEncryptionLeavesNoArchiveAndKeepsTheFolder) {
  // A dangling relative link inside the book makes archiving fail with os error 2, and the listing
  // shows no partial archive and an intact book.
  fs::create_symlink("../manquant", book / "notes" / "casse");
  const auto original = listing(dir.path());
  const Reply reply = encrypt(nullptr, public_key, nullptr, true);
  EXPECT_EQ(reply.error, "Archivage impossible : notes/casse: No such file or directory (os error 2)");
  EXPECT_EQ(listing(dir.path()), original);

  fs::remove(book / "notes" / "casse");
  // A link from notes to ".." points back into the book itself, so the walk loops and fails with
  // os error 40.
  fs::create_symlink("..", book / "notes" / "boucle");
  EXPECT_EQ(encrypt(nullptr, public_key, nullptr, true).error,
            "Archivage impossible : notes/boucle: Too many levels of symbolic links (os error 40)");
  EXPECT_TRUE(fs::exists(book / "livre.org"));
  EXPECT_FALSE(fs::exists(dir / "roman.livre.age"));
}

TEST_F(CryptoCommands, AnArchiveNeverReplacesAFileThatAppearedWhileItWasWritten) {
  // 24 MiB of noise makes the archive slow enough to write that the intruder thread has a chance
  // to see its temporary file.
  put(book / "images" / "grande.jpg", noise(24 << 20, 3));
  const fs::path output = dir / "sortie.age";
  // As soon as the archive's temporary file shows up, someone else takes the final name.
  std::atomic<bool> intruded{false}, done{false};
  // Polls the folder for the temporary name prefix ".sortie.age.", then creates the final name
  // with O_EXCL. It returns after the first match whether or not its own create succeeded.
  std::thread intruder([&] {
    while (!done) {
      for (const auto& entry : fs::directory_iterator(dir.path())) {
        if (entry.path().filename().string().rfind(".sortie.age.", 0) != 0) continue;
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
          [[maybe_unused]] const ssize_t written = ::write(fd, "intrus", 6);
          ::close(fd);
          intruded = true;
        }
        return;
      }
    }
  });
  const Reply reply = encrypt(nullptr, public_key, output.string(), true);
  done = true;
  intruder.join();
  // If encryption finished before the intruder acted, the race was not exercised and the test is
  // skipped rather than passed.
  if (!intruded) GTEST_SKIP() << "the archive was complete before the other file could appear";
  // Finishing the archive does not overwrite the intruder's file: the command reports the name as
  // taken, keeps the intruder's content, and does not delete the book.
  EXPECT_EQ(reply.error, "Le fichier " + output.string() + " existe déjà. Choisissez un autre emplacement.");
  EXPECT_EQ(slurp(output), "intrus");
  EXPECT_TRUE(fs::exists(book / "livre.org"));
  // Two entries come from the fixture, the book and one other, as the count of 2 after deletion
  // above shows; the third is the intruder's file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3) << "no temporary file left";
}

// A received book's links towards the author's other files (a key folder, a single file) are
// left out of the archive and named in the answer; the book's own files, through inside links
// too, are all there.
TEST_F(CryptoCommands, LinksOutOfTheBookAreLeftOutOfTheArchiveAndNamed) {
  // A marker file outside the book stands for private data that links from the book reach.
  put(dir / "home" / ".ssh" / "id_ed25519", "MARQUE-CLE-PRIVEE\n");
  fs::create_directories(book / "inspirations");
  // A relative link climbing out of the book to a folder.
  fs::create_symlink("../../home/.ssh", book / "inspirations" / "refs");
  // An absolute link to a single outside file.
  fs::create_symlink(dir / "home" / ".ssh" / "id_ed25519", book / "cle");
  // The text passes through the book's own name before climbing out, so only resolving the whole
  // path shows where it lands.
  fs::create_symlink("notes/../../roman/../home/.ssh/id_ed25519", book / "detour");
  const Reply encrypted = encrypt(nullptr, public_key);
  ASSERT_FALSE(encrypted.is_error()) << encrypted.error;
  EXPECT_EQ(encrypted.value["path"], (dir / "roman.livre.age").string());
  // Left-out links are reported by their path relative to the book.
  EXPECT_EQ(encrypted.value["left_out"], (Json{"cle", "detour", "inspirations/refs"}));
  EXPECT_EQ(encrypted.value["special_left_out"], Json::array());

  const Reply restored = decrypt(dir / "roman.livre.age", nullptr, private_key, (dir / "copie").string());
  ASSERT_FALSE(restored.is_error()) << restored.error;
  auto expected = listing(book);
  // The copy must hold everything else, including what inside links lead to, minus the three
  // outside links and the file reached through refs.
  for (const char* out : {"cle", "detour", "inspirations/refs", "inspirations/refs/id_ed25519"}) expected.erase(out);
  EXPECT_EQ(listing(dir / "copie"), expected);
  // No restored file may contain the marker, whatever its name.
  for (const auto& [name, content] : listing(dir / "copie")) EXPECT_EQ(content.find("MARQUE"), std::string::npos) << name;
}

// A pipe in the book holds no text and is not archived; the answer names it, so the author
// knows the archive lacks it before the folder is deleted.
TEST_F(CryptoCommands, APipeLeftOutOfTheArchiveIsNamed) {
  fs::create_directories(book / "notes");
  // A FIFO in the book must not block archiving, since reading it would wait for a writer.
  ASSERT_EQ(::mkfifo((book / "notes" / "tube").c_str(), 0600), 0);
  const Reply encrypted = encrypt(nullptr, public_key);
  ASSERT_FALSE(encrypted.is_error()) << encrypted.error;
  EXPECT_EQ(encrypted.value["left_out"], Json::array());
  // Special files are reported apart from outside links, by their path relative to the book.
  EXPECT_EQ(encrypted.value["special_left_out"], Json{"notes/tube"});
}

TEST_F(CryptoCommands, KeyPairsAreFreshAndUsable) {
  const Reply first = harness.call("generate_age_keypair");
  // An extra, unknown argument does not stop the command.
  const Reply second = harness.call("generate_age_keypair", Json{{"ignored", 1}});
  ASSERT_FALSE(first.is_error());
  // Two calls yield different private keys.
  EXPECT_NE(first.value["private_key"], second.value["private_key"]);
  // The generated public key seals the book, and the matching private key restores an identical
  // copy.
  ASSERT_FALSE(encrypt(nullptr, first.value["public_key"]).is_error());
  const Reply restored = decrypt(dir / "roman.livre.age", nullptr, first.value["private_key"], (dir / "copie").string());
  ASSERT_FALSE(restored.is_error()) << restored.error;
  EXPECT_EQ(listing(dir / "copie"), listing(book));
}

}  // namespace
}  // namespace velmora
