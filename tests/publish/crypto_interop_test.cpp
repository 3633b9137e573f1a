// Our archives and keys against Debian's age and age-keygen, both ways, at age's own scrypt
// work factor.
#include <gtest/gtest.h>

#include "crypto_fixtures.hpp"
#include "support/command_harness.hpp"

namespace velmora {
namespace {

using namespace velmora::testing;

// Each test gets a fresh temporary folder, with the sample book at dir/roman and its outside file
// in dir/ailleurs.
class AgeInterop : public ::testing::Test {
 protected:
  void SetUp() override { make_book(book, dir / "ailleurs"); }

  // A key pair made by age-keygen: the key file (with its comment lines) and the public key.
  std::pair<fs::path, std::string> keygen(const std::string& name) {
    // The public key is read from the comment line age-keygen writes. 14 is the length of "#
    // public key: ".
    const fs::path file = dir / name;
    run_ok({"age-keygen", "-o", file.string()});
    const std::string text = slurp(file);
    const std::size_t at = text.find("# public key: ") + 14;
    return {file, text.substr(at, text.find('\n', at) - at)};
  }

  // listing follows links, so the book's link compares as its target's content, which is what the
  // archive stores.
  void expect_restored(const fs::path& restored) { EXPECT_EQ(listing(restored), listing(book)); }

  CommandHarness harness;
  TempFolder dir;
  fs::path book = dir / "roman";
};

TEST_F(AgeInterop, OurKeyArchiveOpensWithAgeAndTar) {
  const auto [key_file, public_key] = keygen("key.txt");
  // A null outputPath places the archive beside the book, named after it, as the next check shows.
  // The trailing newline in the key list is accepted.
  const Reply encrypted = harness.call("encrypt_book", Json{{"bookPath", book.string()},
                                                            {"outputPath", nullptr},
                                                            {"passphrase", nullptr},
                                                            {"publicKeys", public_key + "\n"},
                                                            {"deleteSource", false}});
  ASSERT_FALSE(encrypted.is_error()) << encrypted.error;
  EXPECT_EQ(encrypted.value["path"], (dir / "roman.livre.age").string());
  // Nothing was left out, hidden files and .git included.
  EXPECT_EQ(encrypted.value["left_out"], Json::array());

  const fs::path tarball = dir / "roman.tgz";
  // The real age tool decrypts our file, then tar checks the content.
  run_ok({"age", "-d", "-i", key_file.string(), "-o", tarball.string(), encrypted.value["path"].get<std::string>()});
  // gzip header: deflate, no flags (no name, no comment), zero time, level-6 extra flags.
  const std::string gz = slurp(tarball);
  ASSERT_GE(gz.size(), 10u);
  EXPECT_EQ(gz.substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10));

  fs::create_directories(dir / "restored");
  run_ok({"tar", "-xzf", tarball.string(), "-C", (dir / "restored").string()});
  expect_restored(dir / "restored");
  // Paths relative to the folder: no entry for the folder itself.
  const std::string names = run_ok({"tar", "-tzf", tarball.string()}).stdout_text;
  // No entry name contains "roman", so paths do not start with the book's folder name.
  EXPECT_EQ(names.find("roman"), std::string::npos) << names;
  EXPECT_NE(names.find(".git/HEAD"), std::string::npos) << names;
}

TEST_F(AgeInterop, OurPassphraseArchiveOpensWithAgeOnATerminal) {
  // The passphrase has spaces and non-ASCII letters. A key list of only whitespace means no keys.
  // The test does not create dir/out, so encryption must create it.
  const Reply encrypted = harness.call("encrypt_book", Json{{"bookPath", book.string()},
                                                            {"outputPath", (dir / "out" / "b.age").string()},
                                                            {"passphrase", " phrase de passe été"},
                                                            {"publicKeys", "  \n"},
                                                            {"deleteSource", false}});
  ASSERT_FALSE(encrypted.is_error()) << encrypted.error;
  // age's own default cost.
  EXPECT_NE(slurp(dir / "out" / "b.age").find("\n-> scrypt "), std::string::npos);
  // " 18\n" is the work factor ending the scrypt stanza line.
  EXPECT_NE(slurp(dir / "out" / "b.age").find(" 18\n"), std::string::npos);

  const fs::path tarball = dir / "b.tgz";
  // The helper script gives age the passphrase through a terminal.
  age_on_tty(" phrase de passe été", {"-d", "-o", tarball.string(), (dir / "out" / "b.age").string()});
  fs::create_directories(dir / "restored");
  run_ok({"tar", "-xzf", tarball.string(), "-C", (dir / "restored").string()});
  expect_restored(dir / "restored");
}

TEST_F(AgeInterop, AgeArchivesOpenWithDecryptBook) {
  const auto [first_file, first_public] = keygen("first.txt");
  const auto [second_file, second_public] = keygen("second.txt");
  const fs::path tarball = dir / "book.tgz";
  // -h stores what links point to, as we do; links themselves are refused when they lead out.
  run_ok({"tar", "-czhf", tarball.string(), "-C", book.string(), "."});

  // Sealed for two keys. Opening with the second one alone shows that any matching key is enough.
  run_ok({"age", "-r", first_public, "-r", second_public, "-o", (dir / "keys.livre.age").string(), tarball.string()});
  // The whole key file, comment lines and all, is a valid key list.
  const Reply by_key = harness.call("decrypt_book", Json{{"archivePath", (dir / "keys.livre.age").string()},
                                                         {"outputPath", nullptr},
                                                         {"passphrase", nullptr},
                                                         {"privateKeys", slurp(second_file)}});
  ASSERT_FALSE(by_key.is_error()) << by_key.error;
  // With a null outputPath, the book lands beside the archive under its name minus ".livre.age".
  EXPECT_EQ(by_key.value, (dir / "keys").string());
  expect_restored(dir / "keys");

  // This time outputPath names a folder whose parent "a" does not yet exist.
  age_on_tty("mot de passe", {"-p", "-o", (dir / "pass.age").string(), tarball.string()});
  const Reply by_passphrase = harness.call("decrypt_book", Json{{"archivePath", (dir / "pass.age").string()},
                                                                {"outputPath", (dir / "a" / "b").string()},
                                                                {"passphrase", "mot de passe"},
                                                                {"privateKeys", nullptr}});
  ASSERT_FALSE(by_passphrase.is_error()) << by_passphrase.error;
  expect_restored(dir / "a" / "b");
}

TEST_F(AgeInterop, AgeKeygenDerivesOurPublicKeyFromOurPrivateKey) {
  // Three fresh pairs, so one lucky key cannot pass.
  for (int i = 0; i < 3; ++i) {
    const Reply pair = harness.call("generate_age_keypair");
    ASSERT_FALSE(pair.is_error());
    // Exactly two fields, with public_key first in iteration order.
    ASSERT_EQ(pair.value.size(), 2u);
    EXPECT_EQ(pair.value.begin().key(), "public_key");
    put(dir / "ours.txt", pair.value["private_key"].get<std::string>() + "\n");
    // age-keygen -y derives the public key from our private key file. It must match ours, newline
    // included.
    EXPECT_EQ(run_ok({"age-keygen", "-y", (dir / "ours.txt").string()}).stdout_text,
              pair.value["public_key"].get<std::string>() + "\n");
  }
}

}  // namespace
}  // namespace velmora
