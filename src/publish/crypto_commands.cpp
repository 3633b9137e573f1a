/*
 * Registers three commands: encrypting a book, decrypting an archive and generating an age key
 * pair. The first two run on the pool and wrap their work in guarded, so a thrown exception
 * becomes an error carrying the command's own French prefix. The key pair is generated on the main
 * run kind without that guard.
 */
#include <exception>

#include "publish/book_crypto.hpp"
#include "publish/commands.hpp"

namespace velmora {

namespace {

// A worker that fails outright (out of memory, a library throwing) still answers with the
// command's own text rather than the shell's generic one.
template <class Work>
auto guarded(const char* prefix, Work work) -> decltype(work()) {
  try {
    return work();
  } catch (const std::exception& e) {
    // The exception's text follows the prefix, as in "Chiffrement interrompu : " then what() of
    // the exception.
    return make_error(std::string(prefix) + e.what());
  } catch (...) {
    // Any other thrown type has no message, so a fixed text follows the prefix.
    return make_error(std::string(prefix) + "unknown failure");
  }
}

}  // namespace

void register_crypto_commands(CommandTable& table) {
  table.add(command<arg::Text, arg::OptionalText, arg::OptionalText, arg::OptionalText, arg::Bool>(
      "encrypt_book", RunKind::pool, {"bookPath", "outputPath", "passphrase", "publicKeys", "deleteSource"},
      [](std::string book_path, std::optional<std::string> output_path, std::optional<std::string> passphrase,
         std::optional<std::string> public_keys, bool delete_source) {
        return guarded("Chiffrement interrompu : ", [&]() -> Result<Json> {
          auto encrypted = encrypt_book(EncryptBookRequest{std::move(book_path), std::move(output_path),
                                                           std::move(passphrase), std::move(public_keys), delete_source});
          // An error from encrypt_book is returned as the command's error; only a success goes
          // through to_json.
          if (!encrypted) return std::move(encrypted).take_error();
          return to_json(*encrypted);
        });
      }));

  table.add(command<arg::Text, arg::OptionalText, arg::OptionalText, arg::OptionalText>(
      "decrypt_book", RunKind::pool, {"archivePath", "outputPath", "passphrase", "privateKeys"},
      [](std::string archive_path, std::optional<std::string> output_path, std::optional<std::string> passphrase,
         std::optional<std::string> private_keys) {
        return guarded("Déchiffrement interrompu : ", [&] {
          // Unlike encryption, the result is returned without conversion.
          return decrypt_book(DecryptBookRequest{std::move(archive_path), std::move(output_path), std::move(passphrase),
                                                 std::move(private_keys)});
        });
      }));

  table.add(command<>("generate_age_keypair", RunKind::main, {},
                      []() -> Result<Json> { return to_json(generate_keypair()); }));
}

}  // namespace velmora
