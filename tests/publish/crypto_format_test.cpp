// The age file format on its own: key texts, round trips across chunk boundaries, and the
// refusal of malformed headers and altered or truncated payloads.
#include <gtest/gtest.h>

#include <random>

#include "publish/age_format.hpp"
#include "publish/bech32.hpp"

namespace velmora {
namespace {

using namespace velmora::age;

// Deterministic pseudo-random bytes: the same seed always gives the same string, so a failing size
// can be replayed. Each generator output is cut down to one char.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(generator());
  return out;
}

// Encrypts into a string through the Encryptor's required order: prepare with the recipients,
// start with an output sink, write the plaintext, then finish. A failing step is recorded as a
// test failure, and whatever was produced is still returned.
std::string encrypt(const std::vector<Recipient>& recipients, std::string_view plaintext) {
  auto encryptor = Encryptor::prepare(recipients);
  EXPECT_TRUE(encryptor.ok()) << encryptor.error();
  std::string file;
  // The sink appends each block the encryptor emits. Returning an empty Result reports success, so
  // encryption goes on.
  EXPECT_TRUE(encryptor->start([&](std::string_view b) -> Result<void> {
    file += b;
    return {};
  }).ok());
  // Uneven writes, so that chunk boundaries fall inside them.
  for (std::size_t at = 0; at < plaintext.size(); at += 7777) {
    // substr stops at the end of the text, so the last write carries only what remains. For
    // example, 10000 bytes go out as 7777 and then 2223.
    EXPECT_TRUE(encryptor->write(plaintext.substr(at, 7777)).ok());
  }
  // finish closes the stream. A file cut before its final chunk is refused by the decryptor, as
  // the truncation cases below check.
  EXPECT_TRUE(encryptor->finish().ok());
  return file;
}

// The whole plaintext, or the first error met on the way (header, unlock or payload).
Result<std::string> decrypt(std::string_view file, const std::vector<Identity>& identities) {
  // Each stage's error is prefixed with the stage name, so a test can tell whether the header, the
  // unlock or the payload failed.
  auto decryptor = Decryptor::open(memory_source(file));
  if (!decryptor) return make_error("header: " + decryptor.error());
  if (auto unlocked = decryptor->unlock(identities); !unlocked) return make_error("unlock: " + unlocked.error());
  std::string out;
  char buffer[10000];
  for (;;) {
    auto n = decryptor->read(buffer, sizeof buffer);
    if (!n) return make_error("payload: " + n.error());
    // A read of zero bytes marks the end of the plaintext. An empty plaintext therefore returns an
    // empty string on the first read.
    if (*n == 0) return out;
    out.append(buffer, *n);
  }
}

TEST(AgeKeys, TextsRoundTripAndRefuseWhatIsNotAKey) {
  const Key32 secret = generate_secret_key();
  const std::string identity = identity_text(secret);
  const std::string recipient = recipient_text(public_key_of(secret));
  // rfind with position 0 returns 0 only when the text begins with the prefix.
  EXPECT_EQ(identity.rfind("AGE-SECRET-KEY-1", 0), 0u);
  EXPECT_EQ(identity.size(), 74u);
  EXPECT_EQ(recipient.rfind("age1", 0), 0u);
  EXPECT_EQ(recipient.size(), 62u);
  EXPECT_EQ(parse_identity(identity), secret);
  EXPECT_EQ(parse_recipient(recipient), public_key_of(secret));

  // Each variant below differs from a valid key in one way. Only the all-lower-case identity must
  // still be accepted.
  std::string lower_identity = identity;
  for (char& c : lower_identity) c = static_cast<char>(std::tolower(c));
  std::string flipped = recipient;
  // Changing one data character breaks the checksum. Writing p over a q, and q over anything else,
  // guarantees the character really changes.
  flipped[10] = flipped[10] == 'q' ? 'p' : 'q';
  std::string mixed = identity;
  // Lowering a single one of the listed letters leaves the text in mixed case, which must be
  // refused even though a single case throughout is accepted.
  const std::size_t letter = mixed.find_last_of("ACDEFGHJKLMNPQRSTUVWXYZ");
  mixed[letter] = static_cast<char>(std::tolower(mixed[letter]));
  // A well-formed encoding with the recipient prefix but only 31 bytes of data. Only a length
  // check can refuse it.
  const std::string short_key = bech32::encode("age", std::vector<unsigned char>(31, 7));

  EXPECT_EQ(parse_identity(lower_identity), secret) << "one case throughout is the same key";
  // Also refused: an identity given as a recipient, a trailing space, the bare prefix and an SSH
  // key.
  for (const std::string& text : {flipped, mixed, short_key, std::string(""), std::string("age1"), identity,
                                  recipient + " ", std::string("ssh-ed25519 AAAA")}) {
    EXPECT_FALSE(parse_recipient(text)) << text;
  }
  // A recipient, or an identity cut by one character, is not an identity.
  for (const std::string& text : {recipient, mixed, identity.substr(0, 73), std::string("AGE-SECRET-KEY-1")}) {
    EXPECT_FALSE(parse_identity(text)) << text;
  }
}

TEST(AgeFormat, RoundTripsAcrossChunkBoundaries) {
  const Key32 first = generate_secret_key(), second = generate_secret_key(), stranger = generate_secret_key();
  const std::vector<Recipient> two_keys{X25519Recipient{public_key_of(first)}, X25519Recipient{public_key_of(second)}};
  // The sizes probe each boundary: empty, one byte, one short of a chunk, exactly one chunk, one
  // over, two full chunks, and three chunks plus a tail.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, chunk_size - 1, chunk_size, chunk_size + 1, 2 * chunk_size,
                           3 * chunk_size + 5}) {
    const std::string plaintext = random_bytes(size, static_cast<unsigned>(size));
    const std::string file = encrypt(two_keys, plaintext);
    // Nonce, then one 16-byte tag per chunk; a full last chunk is not followed by an empty one.
    const std::size_t chunks = size == 0 ? 1 : (size + chunk_size - 1) / chunk_size;
    // The payload is measured from the line after the "--- " MAC line to the end of the file. For
    // size chunk_size + 1 there are 2 chunks, giving 16 + chunk_size + 1 + 32 bytes. For size 0
    // there is one empty chunk, giving 32 bytes.
    EXPECT_EQ(file.size() - file.find("\n", file.find("--- ")) - 1, 16 + size + 16 * chunks) << size;
    // Either recipient alone must open the same file.
    for (const Key32& key : {first, second}) {
      auto back = decrypt(file, {X25519Identity{key}});
      ASSERT_TRUE(back.ok()) << size << ": " << back.error();
      EXPECT_EQ(*back, plaintext) << size;
    }
    // A key that is not among the recipients fails at the unlock stage, not at the header.
    EXPECT_EQ(decrypt(file, {X25519Identity{stranger}}).error(), "unlock: no identity matched any of the recipients");
  }
}

TEST(AgeFormat, PassphraseFilesAndTheirWorkFactor) {
  // The leading space checks that the passphrase is used exactly as given, not trimmed. Work
  // factor 10 keeps scrypt quick.
  const std::string file = encrypt({ScryptRecipient{" secret", 10}}, "plain");
  EXPECT_EQ(decrypt(file, {ScryptIdentity{" secret"}}).value(), "plain");
  EXPECT_EQ(decrypt(file, {ScryptIdentity{"secret"}}).error(), "unlock: incorrect passphrase");
  // A non-matching X25519 identity is passed over when a passphrase identity is also given.
  EXPECT_EQ(decrypt(file, {X25519Identity{generate_secret_key()}, ScryptIdentity{" secret"}}).value(), "plain");
  EXPECT_EQ(decrypt(file, {X25519Identity{generate_secret_key()}}).error(),
            "unlock: this file is encrypted with a passphrase, not with a key");

  // A file may ask for any work factor: beyond our limit we refuse before running scrypt.
  std::string costly = file;
  // The work factor is the last field of the scrypt stanza line, so " 10\n" finds it. 23 is one
  // above the limit of 22.
  costly.replace(costly.find(" 10\n"), 4, " 23\n");
  EXPECT_EQ(decrypt(costly, {ScryptIdentity{" secret"}}).error(),
            "unlock: scrypt work factor is too large: 23 (at most 22)");
  std::string padded = file;
  // A leading zero is refused, although the number still reads as 10.
  padded.replace(padded.find(" 10\n"), 4, " 010\n");
  EXPECT_EQ(decrypt(padded, {ScryptIdentity{" secret"}}).error(), "unlock: invalid scrypt recipient block");

  // Mixing scrypt with any other recipient is refused as early as prepare.
  EXPECT_EQ(Encryptor::prepare({ScryptRecipient{"a", 10}, X25519Recipient{public_key_of(generate_secret_key())}})
                .error(),
            "an scrypt recipient must be the only one");
}

TEST(AgeFormat, MalformedHeadersAreRefused) {
  const Key32 key = generate_secret_key();
  const std::string good = encrypt({X25519Recipient{public_key_of(key)}}, "content");
  // stanza marks the start of the X25519 stanza, body the first byte after its argument line, and
  // footer the start of the MAC line.
  const std::size_t stanza = good.find("-> X25519 ");
  const std::size_t body = good.find('\n', stanza) + 1;
  const std::size_t footer = good.find("--- ");
  const std::string version = "age-encryption.org/v1\n";
  // mac_line keeps its newline. stanza_text runs from the stanza up to the footer, so the pieces
  // can be recombined into well-framed headers.
  const std::string mac_line = good.substr(footer, good.find('\n', footer) + 1 - footer);
  const std::string stanza_text = good.substr(stanza, footer - stanza);

  struct Case {
    std::string file;
    std::string error;
  } cases[] = {
      {"", "not an age file"},
      {"PK\x03\x04 zip", "not an age file"},
      {"age-encryption.org/v2\n" + good.substr(version.size()), "unsupported age version"},
      {"-----BEGIN AGE ENCRYPTED FILE-----\nYWdl\n", "armored files are not supported"},
      {good.substr(0, 10), "header is truncated"},
      {good.substr(0, footer + 10), "header is truncated"},
      {good.substr(0, body + 5), "header is truncated"},
      {version + mac_line, "header has no recipients"},
      {version + "->  X25519 a\n\n" + mac_line, "malformed recipient stanza"},
      {version + "-> \n\n" + mac_line, "malformed recipient stanza"},
      {version + "-> X25519 \xC3\xA9\n\n" + mac_line, "malformed recipient stanza"},
      {version + "-> x\n" + std::string(65, 'A') + "\n\n" + mac_line, "malformed recipient stanza body"},
      // Unpadded canonical base64 only: padding and stray low bits are both refused.
      {version + "-> x\nAA==\n" + mac_line, "malformed recipient stanza body"},
      {version + "-> x\nAB\n" + mac_line, "malformed recipient stanza body"},
      // A body of exactly 64 columns needs the empty line after it.
      {version + "-> x\n" + std::string(64, 'A') + "\n" + mac_line, "malformed recipient stanza body"},
      {version + "hello\n" + mac_line, "malformed header line"},
      {version + stanza_text + "---\n", "malformed header MAC line"},
      {version + stanza_text + "--- AAAA\n", "malformed header MAC"},
      {version + stanza_text + "-> scrypt c2FsdHNhbHRzYWx0c2FsdA 10\nAAAA\n" + mac_line,
       "an scrypt recipient must be the only one"},
      {good.substr(0, version.size() - 1) + "\r\n" + good.substr(version.size()), "unsupported age version"},
      {version + std::string(2 << 20, 'x'), "header is too large"},
  };
  // Every case must fail at open, before any identity is tried, with exactly the expected text.
  // Only 80 characters are printed, because one case is 2 MiB.
  for (const Case& c : cases) {
    auto opened = Decryptor::open(memory_source(c.file));
    ASSERT_FALSE(opened.ok()) << c.file.substr(0, 80);
    EXPECT_EQ(opened.error(), c.error) << c.file.substr(0, 80);
  }

  // Unknown stanzas are skipped; a malformed stanza of our own type ends the search.
  const std::string with_grease = version + "-> grease-x a b\nAAAA\n" + good.substr(version.size());
  auto grease = Decryptor::open(memory_source(with_grease));
  ASSERT_TRUE(grease.ok()) << grease.error();
  // The unknown stanza passes open, but it was not there when the MAC was computed, so unlock
  // fails on the MAC.
  EXPECT_EQ(grease->unlock({X25519Identity{key}}).error(), "bad header MAC") << "the MAC covers the extra stanza";
  // The X25519 argument is replaced by a share far too short. The syntax passes open, and unlock
  // rejects the share itself.
  const std::string bad_share = version + "-> X25519 AAAA\n" + good.substr(body);
  auto bad = Decryptor::open(memory_source(bad_share));
  ASSERT_TRUE(bad.ok());
  EXPECT_EQ(bad->unlock({X25519Identity{key}}).error(), "invalid X25519 recipient block");
}

TEST(AgeFormat, AlteredOrTruncatedFilesAreRefused) {
  const Key32 key = generate_secret_key();
  // Two full chunks plus 100 bytes make three chunks, the last one partial.
  const std::string plaintext = random_bytes(2 * chunk_size + 100, 3);
  const std::string good = encrypt({X25519Recipient{public_key_of(key)}}, plaintext);
  const std::size_t payload = good.find('\n', good.find("--- ")) + 1;
  // The payload starts with a 16-byte nonce. Sealed chunks follow, each chunk_size bytes plus a
  // 16-byte tag.
  const std::size_t first_chunk = payload + 16;
  const std::size_t sealed = chunk_size + 16;
  // Toggles the lowest bit of one byte in a copy, leaving good unchanged for the other cases.
  auto flip = [&](std::size_t at) {
    std::string f = good;
    f[at] = static_cast<char>(f[at] ^ 1);
    return f;
  };
  // Another file's ephemeral share in place of ours: the wrapped key no longer opens.
  const std::string other = encrypt({X25519Recipient{public_key_of(key)}}, "");
  // 10 is the length of "-> X25519 ". The share is 43 characters of unpadded base64, which is 32
  // bytes.
  const std::size_t share_at = good.find("-> X25519 ") + 10;
  const std::string other_share = good.substr(0, share_at) + other.substr(share_at, 43) + good.substr(share_at + 43);
  // The MAC is the 43 characters just before the newline at payload - 1. Replacing them with 'A's
  // keeps the line well formed but wrong.
  const std::string zero_mac = good.substr(0, payload - 44) + std::string(43, 'A') + good.substr(payload - 1);
  struct Case {
    std::string file;
    std::string error;
  } cases[] = {
      {other_share, "unlock: no identity matched any of the recipients"},
      {zero_mac, "unlock: bad header MAC"},
      {good.substr(0, payload + 8), "unlock: payload is truncated"},
      {flip(payload + 3), "payload: failed to decrypt and authenticate payload chunk"},
      {flip(first_chunk + sealed + 10), "payload: failed to decrypt and authenticate payload chunk"},
      {flip(good.size() - 1), "payload: failed to decrypt and authenticate payload chunk"},
      {good.substr(0, good.size() - 1), "payload: failed to decrypt and authenticate payload chunk"},
      // Cut exactly after a full chunk: every byte left authenticates, but no chunk says "last".
      {good.substr(0, first_chunk + 2 * sealed), "payload: payload is truncated: the final chunk is missing"},
      {good.substr(0, first_chunk + sealed), "payload: payload is truncated: the final chunk is missing"},
      {good + "x", "payload: failed to decrypt and authenticate payload chunk"},
      // After a full last chunk, the extra byte cannot be taken for part of it.
      {encrypt({X25519Recipient{public_key_of(key)}}, plaintext.substr(0, chunk_size)) + "x",
       "payload: trailing data after the end of the encrypted file"},
      // The first two chunks swapped.
      {good.substr(0, first_chunk) + good.substr(first_chunk + sealed, sealed) + good.substr(first_chunk, sealed) +
           good.substr(first_chunk + 2 * sealed),
       "payload: failed to decrypt and authenticate payload chunk"},
  };
  for (const Case& c : cases) {
    // Every case uses the right key, so each error comes from the alteration alone.
    auto result = decrypt(c.file, {X25519Identity{key}});
    ASSERT_FALSE(result.ok()) << c.error;
    EXPECT_EQ(result.error(), c.error);
  }
  // The unaltered file still opens, so the failures above come from the changes and not from the
  // key.
  EXPECT_EQ(decrypt(good, {X25519Identity{key}}).value(), plaintext);
}

}  // namespace
}  // namespace velmora
