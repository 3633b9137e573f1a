/*
 * Implements the age v1 file format on libsodium. Each recipient, an X25519 key or a lone scrypt
 * passphrase, wraps one random file key into a header stanza. The header ends in an HMAC keyed
 * from that file key, and the payload is a random nonce followed by ChaCha20-Poly1305 chunks whose
 * nonce holds a counter and a last-chunk flag. Encryptor is used as prepare, start, any number of
 * writes, then finish. Decryptor is used as open, which parses the header, then unlock, which
 * finds the file key and checks the MAC, then read until it answers zero. Both keep the payload
 * key and chunk nonce across calls.
 */
#include "publish/age_format.hpp"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "publish/bech32.hpp"

namespace velmora::age {
namespace {

constexpr std::string_view version_line = "age-encryption.org/v1";
constexpr std::string_view x25519_label = "age-encryption.org/v1/X25519";
constexpr std::string_view scrypt_label = "age-encryption.org/v1/scrypt";
constexpr std::string_view public_prefix = "age";
constexpr std::string_view secret_prefix = "age-secret-key-";
constexpr std::size_t tag_size = crypto_aead_chacha20poly1305_ietf_ABYTES;
// A read of a full sealed chunk may be a middle chunk; a shorter one can only be the last.
constexpr std::size_t sealed_chunk_size = chunk_size + tag_size;
constexpr std::size_t body_line_columns = 64;
// A header is a few hundred bytes per recipient; anything this large is not one.
constexpr std::size_t max_header_size = 1 << 20;

struct SodiumReady {
  SodiumReady() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
  }
};
// The function-local static runs sodium_init once, on first use. If it throws, the static stays
// uninitialised and the next call tries again.
void ensure_sodium() { static SodiumReady ready; }

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// HMAC-SHA256 over several pieces.
std::array<unsigned char, 32> hmac(std::string_view key, std::initializer_list<std::string_view> pieces) {
  // The pieces are authenticated as one concatenation. The state holds key-derived data, so it is
  // wiped afterwards.
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, bytes(key), key.size());
  for (std::string_view piece : pieces) crypto_auth_hmacsha256_update(&state, bytes(piece), piece.size());
  std::array<unsigned char, 32> out{};
  crypto_auth_hmacsha256_final(&state, out.data());
  sodium_memzero(&state, sizeof state);
  return out;
}

std::string_view view(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}
template <std::size_t N>
std::string_view view(const std::array<unsigned char, N>& a) {
  return view(a.data(), N);
}

// HKDF-SHA256 (RFC 5869) with a 32-byte output, all that age asks of it.
Key32 hkdf(std::string_view key_material, std::string_view salt, std::string_view info) {
  // Extract step: the pseudorandom key is an HMAC keyed by the salt over the key material.
  const auto prk = hmac(salt, {key_material});
  const unsigned char counter = 1;
  // Expand step for a single block: T(1) = HMAC(prk, info || 0x01). SHA-256 gives exactly 32
  // bytes, so that one block is the whole output.
  Key32 out = hmac(view(prk), {info, view(&counter, 1)});
  return out;
}

std::string base64(std::string_view data) {
  // ENCODED_LEN counts the terminating zero that sodium_bin2base64 writes and the resize removes.
  // 32 bytes give 43 characters.
  std::string out(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes(data), data.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

// Canonical unpadded base64 only, as age requires: no padding, no white space, no stray bits.
std::optional<std::string> unbase64(std::string_view text) {
  // Every four characters give at most three bytes, plus one spare. 43 characters allow 33 bytes
  // for a 32-byte key.
  std::string out(text.size() * 3 / 4 + 1, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// Every file-key wrap uses this fixed nonce. The wrap key itself comes from a freshly drawn salt
// or ephemeral key on each wrap.
const std::array<unsigned char, 12> zero_nonce{};

std::string seal_file_key(const Key32& wrap_key, const FileKey& file_key) {
  // The body is the encrypted file key followed by the tag, with no additional data.
  std::string body(file_key.size() + tag_size, '\0');
  crypto_aead_chacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(body.data()), nullptr, file_key.data(),
                                            file_key.size(), nullptr, 0, nullptr, zero_nonce.data(), wrap_key.data());
  return body;
}

std::optional<FileKey> open_file_key(const Key32& wrap_key, std::string_view body) {
  FileKey file_key{};
  // Any length other than file key plus tag is refused before decrypting.
  if (body.size() != file_key.size() + tag_size) return std::nullopt;
  if (crypto_aead_chacha20poly1305_ietf_decrypt(file_key.data(), nullptr, nullptr, bytes(body), body.size(), nullptr, 0,
                                                zero_nonce.data(), wrap_key.data()) != 0) {
    return std::nullopt;
  }
  return file_key;
}

Result<Key32> scrypt_key(const std::string& passphrase, std::string_view salt, int work_factor) {
  // The key derivation salt is the label followed by the stanza's random salt.
  std::string full_salt(scrypt_label);
  full_salt += salt;
  Key32 key{};
  // The cost is N = 2^work_factor with r = 8 and p = 1, so work factor 18 gives N = 262144.
  if (crypto_pwhash_scryptsalsa208sha256_ll(bytes(passphrase), passphrase.size(), bytes(full_salt), full_salt.size(),
                                            std::uint64_t{1} << work_factor, 8, 1, key.data(), key.size()) != 0) {
    return make_error("scrypt failed (work factor " + std::to_string(work_factor) + ")");
  }
  return key;
}

Result<Stanza> wrap(const Recipient& recipient, const FileKey& file_key) {
  if (const auto* scrypt = std::get_if<ScryptRecipient>(&recipient)) {
    // Factors outside 1 to 40 are refused before any work. Each passphrase wrap draws a new
    // 16-byte salt.
    if (scrypt->work_factor < 1 || scrypt->work_factor > 40) return make_error("invalid scrypt work factor");
    std::array<unsigned char, 16> salt{};
    randombytes_buf(salt.data(), salt.size());
    auto key = scrypt_key(scrypt->passphrase, view(salt), scrypt->work_factor);
    if (!key) return std::move(key).take_error();
    // The salt is written as unpadded base64 and the factor in decimal, giving for example "->
    // scrypt <salt> 18".
    Stanza stanza{"scrypt", {base64(view(salt)), std::to_string(scrypt->work_factor)}, seal_file_key(*key, file_key)};
    sodium_memzero(key->data(), key->size());
    return stanza;
  }
  // Any recipient that is not scrypt is read as X25519.
  const Key32& public_key = std::get<X25519Recipient>(recipient).public_key;
  Key32 ephemeral{}, share{}, shared{};
  randombytes_buf(ephemeral.data(), ephemeral.size());
  // share is the ephemeral public key that goes into the stanza. The ephemeral secret is wiped
  // once the shared secret is computed, before the refusal is acted on.
  crypto_scalarmult_base(share.data(), ephemeral.data());
  // A low-order public key gives an all-zero secret: libsodium refuses it, as age does.
  const bool refused = crypto_scalarmult(shared.data(), ephemeral.data(), public_key.data()) != 0;
  sodium_memzero(ephemeral.data(), ephemeral.size());
  if (refused) return make_error("invalid X25519 recipient");
  // The salt is the share followed by the recipient's public key, 64 bytes in all, and the label
  // serves as the info.
  std::string salt(view(share));
  salt += view(public_key);
  Key32 wrap_key = hkdf(view(shared), salt, x25519_label);
  Stanza stanza{"X25519", {base64(view(share))}, seal_file_key(wrap_key, file_key)};
  sodium_memzero(shared.data(), shared.size());
  sodium_memzero(wrap_key.data(), wrap_key.size());
  return stanza;
}

void append_stanza(std::string& header, const Stanza& stanza) {
  header += "-> ";
  header += stanza.type;
  // Each argument is preceded by one space: type "X25519" with one argument gives "-> X25519
  // <share>".
  for (const auto& arg : stanza.args) header += ' ' + arg;
  header += '\n';
  const std::string body = base64(stanza.body);
  // Full 64-column lines, then a shorter last line, which is empty when the body fills the
  // lines exactly: that is how a reader knows the body ended.
  std::size_t at = 0;
  // A 48-byte body encodes to 64 characters, giving one full line and then an empty line. A
  // 32-byte body encodes to 43 characters on one short line.
  for (; body.size() - at >= body_line_columns; at += body_line_columns) {
    header.append(body, at, body_line_columns) += '\n';
  }
  header.append(body, at) += '\n';
}

void set_counter(std::array<unsigned char, 12>& nonce, std::uint64_t counter, bool last) {
  // 11-byte big-endian chunk counter, then the last-chunk flag.
  std::fill(nonce.begin(), nonce.end(), 0);
  // Only indices 10 down to 3 are written, enough for a 64-bit counter, and the fill has cleared
  // the rest. Counter 0x0102 sets nonce[10] to 0x02 and nonce[9] to 0x01.
  for (int i = 10; i >= 3 && counter != 0; --i, counter >>= 8) nonce[i] = static_cast<unsigned char>(counter & 0xff);
  nonce[11] = last ? 1 : 0;
}

void advance(std::array<unsigned char, 12>& nonce) {
  // Adds one to the 11-byte big-endian counter, carrying leftward until a byte does not wrap to
  // zero. Byte 11, the flag, is never touched.
  for (int i = 10; i >= 0; --i) {
    if (++nonce[i] != 0) break;
  }
}

// Stanza lines: "-> " then arguments of printable characters without blanks.
bool valid_argument(std::string_view arg) {
  return !arg.empty() && std::all_of(arg.begin(), arg.end(), [](char c) { return c >= 33 && c <= 126; });
}

// no_match lets the caller try further stanzas, whereas an Error result means a malformed stanza
// and stops the search.
enum class Unwrapped { no_match, match };

Result<Unwrapped> unwrap_with(const Identity& identity, const Stanza& stanza, FileKey& file_key) {
  if (const auto* scrypt = std::get_if<ScryptIdentity>(&identity)) {
    if (stanza.type != "scrypt") return Unwrapped::no_match;
    if (stanza.args.size() != 2) return make_error("invalid scrypt recipient block");
    auto salt = unbase64(stanza.args[0]);
    const std::string& factor = stanza.args[1];
    // The factor must be one or two digits without a leading zero, so "0" and "018" fail. The salt
    // must decode to exactly 16 bytes.
    if (!salt || salt->size() != 16 || factor.empty() || factor.size() > 2 || factor[0] == '0' ||
        !std::all_of(factor.begin(), factor.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        stanza.body.size() != file_key.size() + tag_size) {
      return make_error("invalid scrypt recipient block");
    }
    const int work_factor = std::stoi(factor);
    // The identity's limit caps the work a file may demand, and it is checked before scrypt runs.
    if (work_factor > scrypt->max_work_factor) {
      return make_error("scrypt work factor is too large: " + factor + " (at most " +
                        std::to_string(scrypt->max_work_factor) + ")");
    }
    auto key = scrypt_key(scrypt->passphrase, *salt, work_factor);
    if (!key) return std::move(key).take_error();
    auto opened = open_file_key(*key, stanza.body);
    sodium_memzero(key->data(), key->size());
    // A failing tag is read as a wrong passphrase and reported as no match, so unlock chooses the
    // wording.
    if (!opened) return Unwrapped::no_match;
    file_key = *opened;
    return Unwrapped::match;
  }

  if (stanza.type != "X25519") return Unwrapped::no_match;
  const Key32& secret = std::get<X25519Identity>(identity).secret_key;
  std::optional<std::string> share;
  // The share must be a single canonical base64 argument that decodes to 32 bytes.
  if (stanza.args.size() != 1 || !(share = unbase64(stanza.args[0])) || share->size() != 32 ||
      stanza.body.size() != file_key.size() + tag_size) {
    return make_error("invalid X25519 recipient block");
  }
  Key32 shared{};
  // A share libsodium refuses is reported as a malformed block, mirroring the sender's refusal of
  // such a key.
  if (crypto_scalarmult(shared.data(), secret.data(), bytes(*share)) != 0) {
    return make_error("invalid X25519 recipient block");
  }
  std::string salt = *share;
  // The salt is rebuilt as the sender built it, from the share and this identity's public key,
  // which is derived from the secret.
  salt += view(public_key_of(secret));
  Key32 wrap_key = hkdf(view(shared), salt, x25519_label);
  sodium_memzero(shared.data(), shared.size());
  auto opened = open_file_key(wrap_key, stanza.body);
  sodium_memzero(wrap_key.data(), wrap_key.size());
  if (!opened) return Unwrapped::no_match;
  file_key = *opened;
  return Unwrapped::match;
}

}  // namespace

// --- Keys -----------------------------------------------------------------------------------

Key32 generate_secret_key() {
  ensure_sodium();
  Key32 key{};
  // 32 random bytes serve directly as the X25519 scalar; crypto_scalarmult_base clamps it when
  // multiplying.
  randombytes_buf(key.data(), key.size());
  return key;
}

Key32 public_key_of(const Key32& secret_key) {
  ensure_sodium();
  Key32 out{};
  crypto_scalarmult_base(out.data(), secret_key.data());
  return out;
}

std::string recipient_text(const Key32& public_key) {
  // The public key is encoded as bech32 under the prefix "age".
  return bech32::encode(public_prefix, {public_key.begin(), public_key.end()});
}

std::string identity_text(const Key32& secret_key) {
  std::string text = bech32::encode(secret_prefix, {secret_key.begin(), secret_key.end()});
  // Identities are emitted in upper case, which bech32 allows as long as the case is not mixed.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

namespace {
std::optional<Key32> parse_key(std::string_view text, std::string_view prefix) {
  auto decoded = bech32::decode(text);
  // Requires exactly 32 data bytes, and a prefix that matches the expected one once lower-cased.
  if (!decoded || decoded->data.size() != 32) return std::nullopt;
  std::string found = decoded->prefix;
  for (char& c : found) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (found != prefix) return std::nullopt;
  Key32 key{};
  std::copy(decoded->data.begin(), decoded->data.end(), key.begin());
  return key;
}
}  // namespace

std::optional<Key32> parse_recipient(std::string_view text) {
  // Public keys are written in lower case only.
  if (std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) return std::nullopt;
  return parse_key(text, public_prefix);
}

// Either case is accepted here, so the upper-case form from identity_text parses back.
std::optional<Key32> parse_identity(std::string_view text) { return parse_key(text, secret_prefix); }

// --- Encryptor ------------------------------------------------------------------------------

Result<Encryptor> Encryptor::prepare(const std::vector<Recipient>& recipients) {
  ensure_sodium();
  // An empty list is an error, and an scrypt recipient can be neither combined with others nor
  // repeated.
  if (recipients.empty()) return make_error("no recipients");
  const bool has_scrypt = std::any_of(recipients.begin(), recipients.end(),
                                      [](const Recipient& r) { return std::holds_alternative<ScryptRecipient>(r); });
  if (has_scrypt && recipients.size() != 1) return make_error("an scrypt recipient must be the only one");

  Encryptor encryptor;
  randombytes_buf(encryptor.file_key_.data(), encryptor.file_key_.size());
  std::string header(version_line);
  header += '\n';
  for (const Recipient& recipient : recipients) {
    auto stanza = wrap(recipient, encryptor.file_key_);
    if (!stanza) return std::move(stanza).take_error();
    append_stanza(header, *stanza);
  }
  // The MAC covers the header up to and including "---". The space, the base64 MAC and the newline
  // then complete the line.
  header += "---";
  // The MAC key is HKDF of the file key with an empty salt and the info "header".
  const Key32 mac_key = hkdf(view(encryptor.file_key_), {}, "header");
  const auto mac = hmac(view(mac_key), {header});
  header += ' ' + base64(view(mac)) + '\n';
  encryptor.header_ = std::move(header);

  randombytes_buf(encryptor.payload_nonce_.data(), encryptor.payload_nonce_.size());
  // A random 16-byte nonce salts the payload key, derived with the info "payload". The chunk
  // counter starts at zero and unflagged.
  encryptor.payload_key_ = hkdf(view(encryptor.file_key_), view(encryptor.payload_nonce_), "payload");
  set_counter(encryptor.chunk_nonce_, 0, false);
  return encryptor;
}

// Must follow prepare and precede any write. The header and the payload nonce go to the sink in a
// single call.
Result<void> Encryptor::start(Sink sink) {
  sink_ = std::move(sink);
  pending_.reserve(chunk_size);
  sealed_.resize(sealed_chunk_size);
  std::string opening = header_;
  opening += view(payload_nonce_);
  return sink_(opening);
}

Result<void> Encryptor::seal_chunk(bool last) {
  // Only the flag byte changes here; the counter bytes come from set_counter or the previous
  // advance.
  chunk_nonce_[11] = last ? 1 : 0;
  unsigned long long sealed_size = 0;
  crypto_aead_chacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(sealed_.data()), &sealed_size,
                                            bytes(pending_), pending_.size(), nullptr, 0, nullptr, chunk_nonce_.data(),
                                            payload_key_.data());
  advance(chunk_nonce_);
  pending_.clear();
  // sealed_size is the pending length plus the tag, and the sink's answer is passed back.
  return sink_(std::string_view(sealed_.data(), static_cast<std::size_t>(sealed_size)));
}

Result<void> Encryptor::write(std::string_view plaintext) {
  while (!plaintext.empty()) {
    // A full chunk is sealed only once more data follows it: the last chunk must carry the
    // last-chunk flag even when it is full.
    if (pending_.size() == chunk_size) {
      if (auto sealed = seal_chunk(false); !sealed) return sealed;
    }
    // With chunk size C, writing C bytes fills pending without sealing. Writing one more byte
    // seals the full chunk unflagged and starts the next with that byte.
    const std::size_t take = std::min(plaintext.size(), chunk_size - pending_.size());
    pending_.append(plaintext.substr(0, take));
    plaintext.remove_prefix(take);
  }
  return {};
}

Result<void> Encryptor::finish() {
  // A repeated finish does nothing. A file with no data seals one empty flagged chunk. The payload
  // key is wiped whatever the sink answers.
  if (finished_) return {};
  finished_ = true;
  auto sealed = seal_chunk(true);
  sodium_memzero(payload_key_.data(), payload_key_.size());
  return sealed;
}

// --- Decryptor ------------------------------------------------------------------------------

Source memory_source(std::string_view data) {
  // The lambda holds a copy of the view, so the bytes must outlive the source. Once exhausted it
  // answers 0, which readers take as the end.
  return [data](char* buffer, std::size_t capacity) mutable -> Result<std::size_t> {
    const std::size_t n = std::min(capacity, data.size());
    std::memcpy(buffer, data.data(), n);
    data.remove_prefix(n);
    return n;
  };
}

Result<std::size_t> Decryptor::fill_from_source(char* out, std::size_t wanted) {
  // Buffered bytes first, then the source until `wanted` bytes or its end.
  std::size_t got = 0;
  // Bytes left in input_ from header parsing come first; they are the start of the payload.
  const std::size_t buffered = std::min(wanted, input_.size() - input_at_);
  std::memcpy(out, input_.data() + input_at_, buffered);
  input_at_ += buffered;
  got += buffered;
  while (got < wanted && !source_ended_) {
    auto n = source_(out + got, wanted - got);
    if (!n) return std::move(n).take_error();
    // A zero read marks the end and stops the loop, so got may fall short of wanted.
    if (*n == 0) source_ended_ = true;
    got += *n;
  }
  return got;
}

Result<Decryptor> Decryptor::open(Source source) {
  ensure_sodium();
  Decryptor d;
  d.source_ = std::move(source);

  // Reads the header one line at a time from a buffer refilled from the source.
  std::string header;
  auto next_line = [&](std::string& line) -> Result<void> {
    for (;;) {
      const std::size_t newline = d.input_.find('\n', d.input_at_);
      if (newline != std::string::npos) {
        line.assign(d.input_, d.input_at_, newline - d.input_at_);
        // header keeps each line with its newline, so that mac_input_ can later be cut from the
        // exact bytes read.
        header.append(d.input_, d.input_at_, newline + 1 - d.input_at_);
        d.input_at_ = newline + 1;
        return {};
      }
      // Counts the accepted header text plus the unread buffered bytes, and fails before reading
      // more once the total passes max_header_size.
      if (header.size() + d.input_.size() - d.input_at_ > max_header_size) return make_error("header is too large");
      if (d.source_ended_) return make_error("header is truncated");
      // Consumed bytes are dropped before refilling, so input_ holds only unread data. Then 4096
      // bytes are requested and the size is cut back to what arrived.
      d.input_.erase(0, d.input_at_);
      d.input_at_ = 0;
      const std::size_t old_size = d.input_.size();
      d.input_.resize(old_size + 4096);
      auto n = d.source_(d.input_.data() + old_size, 4096);
      if (!n) return std::move(n).take_error();
      d.input_.resize(old_size + *n);
      if (*n == 0) d.source_ended_ = true;
    }
  };

  std::string line;
  auto first = next_line(line);
  // Checked before the first line's own error, so an armored file is named as such even when that
  // line failed.
  if (d.input_.rfind("-----BEGIN AGE ENCRYPTED FILE-----", 0) == 0) return make_error("armored files are not supported");
  // The file starts with the bytes read so far; a file that does not start like an age file
  // is named as such rather than as a malformed header.
  constexpr std::string_view family = "age-encryption.org/";
  const std::string_view start = std::string_view(d.input_).substr(0, family.size());
  // Only the bytes actually read are compared. A file holding just "age" passes here and then
  // fails as truncated, while an empty file or "hello" reads as not an age file.
  if (start != family.substr(0, start.size()) || start.empty()) return make_error("not an age file");
  if (!first) return std::move(first).take_error();
  if (line != version_line) {
    // A first line in the same family but with another version is reported as unsupported rather
    // than foreign.
    return make_error(line.rfind("age-encryption.org/", 0) == 0 ? "unsupported age version" : "not an age file");
  }

  for (;;) {
    if (auto r = next_line(line); !r) return std::move(r).take_error();
    if (line.rfind("---", 0) == 0) {
      if (line.size() < 4 || line[3] != ' ') return make_error("malformed header MAC line");
      auto mac = unbase64(std::string_view(line).substr(4));
      if (!mac || mac->size() != d.mac_.size()) return make_error("malformed header MAC");
      std::memcpy(d.mac_.data(), mac->data(), mac->size());
      // The MAC covers the header up to and including "---", not the blank after it.
      d.mac_input_ = header.substr(0, header.size() - line.size() - 1 + 3);
      break;
    }
    if (line.rfind("-> ", 0) != 0) return make_error("malformed header line");

    Stanza stanza;
    std::size_t at = 3;
    std::vector<std::string> words;
    for (;;) {
      const std::size_t space = line.find(' ', at);
      // Words are split on single spaces, so a doubled or trailing space yields an empty word,
      // which valid_argument refuses.
      words.push_back(line.substr(at, space == std::string::npos ? std::string::npos : space - at));
      if (!valid_argument(words.back())) return make_error("malformed recipient stanza");
      if (space == std::string::npos) break;
      at = space + 1;
    }
    stanza.type = words.front();
    stanza.args.assign(words.begin() + 1, words.end());
    for (;;) {
      if (auto r = next_line(line); !r) return std::move(r).take_error();
      // A line longer than 64 characters is refused outright. A shorter line, the empty line
      // included, ends the body.
      auto decoded = line.size() <= body_line_columns ? unbase64(line) : std::nullopt;
      if (!decoded) return make_error("malformed recipient stanza body");
      stanza.body += *decoded;
      if (line.size() < body_line_columns) break;
    }
    d.stanzas_.push_back(std::move(stanza));
  }

  if (d.stanzas_.empty()) return make_error("header has no recipients");
  const bool has_scrypt =
      std::any_of(d.stanzas_.begin(), d.stanzas_.end(), [](const Stanza& s) { return s.type == "scrypt"; });
  // Same rule as Encryptor::prepare: a passphrase stanza must stand alone.
  if (has_scrypt && d.stanzas_.size() != 1) return make_error("an scrypt recipient must be the only one");
  return d;
}

// Each identity is tried against every stanza in order. A malformed stanza aborts the search at
// once. The first match checks the MAC and sets up the payload, and the file key is wiped whatever
// the outcome.
Result<void> Decryptor::unlock(const std::vector<Identity>& identities) {
  FileKey file_key{};
  for (const Identity& identity : identities) {
    for (const Stanza& stanza : stanzas_) {
      auto found = unwrap_with(identity, stanza, file_key);
      if (!found) return std::move(found).take_error();
      if (*found == Unwrapped::match) {
        auto unlocked = unlock_with_file_key(file_key);
        sodium_memzero(file_key.data(), file_key.size());
        return unlocked;
      }
    }
  }
  const bool passphrase_file = stanzas_.front().type == "scrypt";
  const bool has_passphrase = std::any_of(identities.begin(), identities.end(), [](const Identity& i) {
    return std::holds_alternative<ScryptIdentity>(i);
  });
  // The error wording depends on whether the file's single stanza is scrypt and whether a
  // passphrase was offered.
  if (passphrase_file && has_passphrase) return make_error("incorrect passphrase");
  if (passphrase_file) return make_error("this file is encrypted with a passphrase, not with a key");
  return make_error("no identity matched any of the recipients");
}

Result<void> Decryptor::unlock_with_file_key(const FileKey& file_key) {
  const Key32 mac_key = hkdf(view(file_key), {}, "header");
  const auto mac = hmac(view(mac_key), {mac_input_});
  // Compared in constant time, and before any payload byte is read.
  if (sodium_memcmp(mac.data(), mac_.data(), mac.size()) != 0) return make_error("bad header MAC");

  std::array<unsigned char, 16> nonce{};
  auto got = fill_from_source(reinterpret_cast<char*>(nonce.data()), nonce.size());
  if (!got) return std::move(got).take_error();
  // The whole 16-byte nonce must be present before the payload key can be derived.
  if (*got != nonce.size()) return make_error("payload is truncated");
  payload_key_ = hkdf(view(file_key), view(nonce), "payload");
  set_counter(chunk_nonce_, 0, false);
  sealed_.resize(sealed_chunk_size);
  plain_.resize(chunk_size);
  // The resize reserves a full chunk of capacity and the clear leaves plain_ empty, so the first
  // read opens a chunk.
  plain_.clear();
  unlocked_ = true;
  return {};
}

Result<void> Decryptor::open_next_chunk() {
  sealed_.resize(sealed_chunk_size);
  auto got = fill_from_source(sealed_.data(), sealed_.size());
  if (!got) return std::move(got).take_error();
  // The stream ended with no flagged chunk ever seen.
  if (*got == 0) return make_error("payload is truncated: the final chunk is missing");
  if (*got < tag_size) return make_error("payload is truncated");
  // A short read must be the last chunk. A full-size read is first tried as a middle chunk.
  bool last = *got < sealed_.size();
  plain_.resize(chunk_size);
  unsigned long long plain_size = 0;
  chunk_nonce_[11] = last ? 1 : 0;
  int status = crypto_aead_chacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain_.data()), &plain_size,
                                                         nullptr, bytes(sealed_), *got, nullptr, 0,
                                                         chunk_nonce_.data(), payload_key_.data());
  if (status != 0 && !last) {
    // A full chunk may be the last one.
    last = true;
    chunk_nonce_[11] = 1;
    // The same bytes are retried with the flag set, since the final chunk can be full-size.
    status = crypto_aead_chacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain_.data()), &plain_size,
                                                       nullptr, bytes(sealed_), *got, nullptr, 0, chunk_nonce_.data(),
                                                       payload_key_.data());
  }
  if (status != 0) return make_error("failed to decrypt and authenticate payload chunk");
  // An empty last chunk is accepted only as the very first chunk, which is the encoding of an
  // empty file.
  if (last && plain_size == 0 && payload_started_) return make_error("last payload chunk is empty");
  payload_started_ = true;
  advance(chunk_nonce_);
  plain_.resize(static_cast<std::size_t>(plain_size));
  plain_at_ = 0;
  if (last) {
    char extra = 0;
    // Once the last chunk is done, a further byte from the source means the file carries trailing
    // data.
    auto more = fill_from_source(&extra, 1);
    if (!more) return std::move(more).take_error();
    if (*more != 0) return make_error("trailing data after the end of the encrypted file");
    last_chunk_seen_ = true;
    sodium_memzero(payload_key_.data(), payload_key_.size());
  }
  return {};
}

Result<std::size_t> Decryptor::read(char* buffer, std::size_t capacity) {
  if (!unlocked_) return make_error("the file is locked");
  // Chunks are opened until one yields bytes. Zero is answered only after the flagged chunk is
  // fully read, and each call returns at most capacity bytes from the current chunk.
  while (plain_at_ == plain_.size()) {
    if (last_chunk_seen_) return std::size_t{0};
    if (auto opened = open_next_chunk(); !opened) return std::move(opened).take_error();
  }
  const std::size_t n = std::min(capacity, plain_.size() - plain_at_);
  std::memcpy(buffer, plain_.data() + plain_at_, n);
  plain_at_ += n;
  return n;
}

}  // namespace velmora::age
