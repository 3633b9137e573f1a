#pragma once
// A whole book folder as one age file and back, and new X25519 key pairs. The answers and
// error texts are the ones the security view shows.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "publish/age_format.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora {

struct KeyPair {
  std::string public_key;   // "age1..."
  std::string private_key;  // "AGE-SECRET-KEY-1..."
};
Json to_json(const KeyPair& pair);

struct EncryptBookRequest {
  std::string book_path;
  std::optional<std::string> output_path;
  std::optional<std::string> passphrase;
  std::optional<std::string> public_keys;  // one per line
  bool delete_source = false;
  // Only tests lower it, to keep their passphrase cases quick.
  int scrypt_work_factor = age::default_scrypt_work_factor;
};

struct DecryptBookRequest {
  std::string archive_path;
  std::optional<std::string> output_path;
  std::optional<std::string> passphrase;
  std::optional<std::string> private_keys;  // one per line
};

struct EncryptedBook {
  std::string path;                    // the archive written
  std::vector<std::string> left_out;   // links leading out of the book, not archived
};
Json to_json(const EncryptedBook& book);

// Answers the archive's path and the links left out of it: a link leading out of the book's
// folder is not followed (the archive holds the book, not the files it points at). The
// archive appears under its name only once complete; with `delete_source`, the folder goes
// only after the archive was read back and decrypted.
Result<EncryptedBook> encrypt_book(const EncryptBookRequest& request);

// Answers the restored folder's path. The folder is created for this call alone and removed
// again when anything fails.
Result<std::string> decrypt_book(const DecryptBookRequest& request);

KeyPair generate_keypair();

// "<folder name>.livre.age" beside the folder.
std::filesystem::path default_archive_path(const std::filesystem::path& book_path);
// The archive's name without its ".livre.age" or ".age" endings, beside the archive.
std::filesystem::path default_restore_path(const std::filesystem::path& archive_path);

}  // namespace velmora
