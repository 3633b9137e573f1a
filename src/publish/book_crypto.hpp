#pragma once
// A whole book folder as one age file and back, and new X25519 key pairs. The answers and
// error texts are the ones the security view shows.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "publish/age_format.hpp"
#include "publish/book_archive.hpp"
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
  // Only tests set them, to reach a bound or the margin of free space without writing
  // gigabytes; otherwise they are drawn from the archive's size.
  std::optional<UnpackBounds> bounds;
};

struct EncryptedBook {
  std::string path;                    // the archive written
  std::vector<std::string> left_out;   // links leading out of the book, not archived
  std::vector<std::string> special_left_out;  // pipes, sockets and devices, not archived
};
Json to_json(const EncryptedBook& book);

// Answers the archive's path and the links left out of it: a link leading out of the book's
// folder is not followed (the archive holds the book, not the files it points at). The
// archive appears under its name only once complete; with `delete_source`, the folder goes
// only after the archive was read back and decrypted.
Result<EncryptedBook> encrypt_book(const EncryptBookRequest& request);

// Answers the restored folder's path. The book is unpacked into a hidden temporary folder
// beside it (".<name>.restauration-XXXXXX") and takes its name only once whole and synced to
// the disk: a restore that fails leaves nothing behind, one that is killed leaves only that
// temporary folder, which the next restore to the same name removes. An archive may unpack to
// restore_expansion times its own size (never less than restore_floor) and must leave 1 GiB
// free on the disk.
Result<std::string> decrypt_book(const DecryptBookRequest& request);

inline constexpr std::uint64_t restore_expansion = 100;
inline constexpr std::uint64_t restore_floor = std::uint64_t{2} << 30;


KeyPair generate_keypair();

// "<folder name>.livre.age" beside the folder.
std::filesystem::path default_archive_path(const std::filesystem::path& book_path);
// The archive's name without its ".livre.age" or ".age" endings, beside the archive.
std::filesystem::path default_restore_path(const std::filesystem::path& archive_path);

}  // namespace velmora
