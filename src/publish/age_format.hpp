#pragma once
// The age v1 file format (binary form) over libsodium: the header with its recipient
// stanzas and MAC, the scrypt and X25519 recipients, and the STREAM payload of
// ChaCha20-Poly1305 chunks. Encryption and decryption are streamed: nothing here ever holds
// more than one 64 KiB chunk of the payload.
//
// Error texts are this implementation's own, in English like the age tool's; callers put
// them after their own prefix.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/result.hpp"

namespace velmora::age {

using Key32 = std::array<unsigned char, 32>;
using FileKey = std::array<unsigned char, 16>;

// log2 of scrypt's N when we encrypt, as the age tool does.
inline constexpr int default_scrypt_work_factor = 18;
// The largest work factor a file may ask of us when we decrypt: beyond it a hostile file
// could make us spend minutes and gigabytes before the passphrase is even checked.
inline constexpr int max_scrypt_work_factor = 22;
inline constexpr std::size_t chunk_size = 64 * 1024;

// --- Keys and their texts -------------------------------------------------------------------

// A new random X25519 secret key.
Key32 generate_secret_key();
Key32 public_key_of(const Key32& secret_key);
// "age1..." and "AGE-SECRET-KEY-1...".
std::string recipient_text(const Key32& public_key);
std::string identity_text(const Key32& secret_key);
// The key in a text, or nothing when the text is not exactly one such key.
std::optional<Key32> parse_recipient(std::string_view text);
std::optional<Key32> parse_identity(std::string_view text);

struct ScryptRecipient {
  std::string passphrase;
  int work_factor = default_scrypt_work_factor;
};
struct X25519Recipient {
  Key32 public_key;
};
using Recipient = std::variant<ScryptRecipient, X25519Recipient>;

struct ScryptIdentity {
  std::string passphrase;
  int max_work_factor = max_scrypt_work_factor;
};
struct X25519Identity {
  Key32 secret_key;
};
using Identity = std::variant<ScryptIdentity, X25519Identity>;

// --- Streams --------------------------------------------------------------------------------

// Where encrypted bytes go; where they come from (a read answers 0 at the end).
using Sink = std::function<Result<void>(std::string_view bytes)>;
using Source = std::function<Result<std::size_t>(char* buffer, std::size_t capacity)>;

// Writes an age file: `prepare` (wraps a new file key for every recipient), `start` (header
// and payload nonce), any number of `write`, then `finish` (the last chunk).
class Encryptor {
 public:
  static Result<Encryptor> prepare(const std::vector<Recipient>& recipients);

  Result<void> start(Sink sink);
  Result<void> write(std::string_view plaintext);
  Result<void> finish();

  // Lets the caller check what it wrote without holding any recipient's identity.
  const FileKey& file_key() const { return file_key_; }

 private:
  Encryptor() = default;
  Result<void> seal_chunk(bool last);

  FileKey file_key_{};
  std::string header_;
  Key32 payload_key_{};
  std::array<unsigned char, 16> payload_nonce_{};
  std::array<unsigned char, 12> chunk_nonce_{};
  std::string pending_;  // plaintext not yet sealed: at most one chunk
  std::string sealed_;
  Sink sink_;
  bool finished_ = false;
};

struct Stanza {
  std::string type;
  std::vector<std::string> args;
  std::string body;
};

// Reads an age file: `open` parses the header, `unlock` finds the file key with the
// identities and checks the header MAC, then `read` answers the authenticated plaintext.
class Decryptor {
 public:
  // Header errors: the file is not an age file or its header is malformed.
  static Result<Decryptor> open(Source source);

  // Errors: no identity fits, a stanza an identity should read is malformed, or the MAC is
  // wrong.
  Result<void> unlock(const std::vector<Identity>& identities);
  // The same with the file key already known (checking a file we just wrote).
  Result<void> unlock_with_file_key(const FileKey& file_key);

  // Plaintext into `buffer`; 0 only once the final chunk was authenticated and nothing
  // follows it. Errors: truncated or altered payload.
  Result<std::size_t> read(char* buffer, std::size_t capacity);

 private:
  Decryptor() = default;
  Result<std::size_t> fill_from_source(char* out, std::size_t wanted);
  Result<void> open_next_chunk();

  Source source_;
  std::string input_;  // bytes read from the source but not consumed yet
  std::size_t input_at_ = 0;
  bool source_ended_ = false;

  std::vector<Stanza> stanzas_;
  std::string mac_input_;
  std::array<unsigned char, 32> mac_{};

  Key32 payload_key_{};
  std::array<unsigned char, 12> chunk_nonce_{};
  bool unlocked_ = false;
  bool payload_started_ = false;
  bool last_chunk_seen_ = false;
  std::string plain_;
  std::size_t plain_at_ = 0;
  std::string sealed_;
};

// Bytes in memory as a Source (tests, the fuzz target).
Source memory_source(std::string_view bytes);

}  // namespace velmora::age
