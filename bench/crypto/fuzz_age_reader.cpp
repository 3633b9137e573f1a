// libFuzzer target for the age reader. The first byte picks what the rest is:
//   even: a whole file, read with a fixed key and a passphrase (header parsing, stanzas);
//   odd:  the payload after a valid header whose file key we know (chunk framing).
// Nothing may crash, hang or read out of bounds, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "publish/age_format.hpp"

using namespace velmora::age;

namespace {

struct Fixture {
  Key32 secret = generate_secret_key();
  FileKey file_key{};
  std::string header;  // up to and including the MAC line

  Fixture() {
    auto encryptor = Encryptor::prepare({X25519Recipient{public_key_of(secret)}});
    std::string file;
    (void)encryptor->start([&](std::string_view bytes) -> velmora::Result<void> {
      file += bytes;
      return {};
    });
    header = file.substr(0, file.find('\n', file.find("--- ")) + 1);
    file_key = encryptor->file_key();
  }
};

void read_all(Decryptor& decryptor) {
  char buffer[4096];
  for (;;) {
    auto n = decryptor.read(buffer, sizeof buffer);
    if (!n || *n == 0) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Fixture fixture;
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  if (data[0] % 2 == 0) {
    auto decryptor = Decryptor::open(memory_source(rest));
    if (!decryptor) return 0;
    // A tiny work factor limit keeps scrypt from dominating the run.
    if (decryptor->unlock({X25519Identity{fixture.secret}, ScryptIdentity{"fuzz", 4}})) read_all(*decryptor);
    return 0;
  }
  const std::string file = fixture.header + std::string(rest);
  auto decryptor = Decryptor::open(memory_source(file));
  if (decryptor && decryptor->unlock_with_file_key(fixture.file_key)) read_all(*decryptor);
  return 0;
}
