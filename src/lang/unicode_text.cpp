/*
 * Decodes and encodes UTF-8 by hand and maps case. Lower-casing has four routes: a byte rule for
 * ASCII, an arithmetic rule for Latin-1, per-character GLib mapping elsewhere, and GLib's
 * whole-text mapping where a character's context matters. next_char and append_utf8 are the
 * decoding and encoding halves that append_unicode_lower relies on. char_count only counts lead
 * bytes.
 */
#include "lang/unicode_text.hpp"

#include <glib.h>

#include <cstring>
#include <memory>

namespace velmora {

char32_t next_char(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int extra = 0;
  char32_t c = 0;
  char32_t min = 0;
  // Lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF reach the else branch, and so do stray continuation
  // bytes 0x80 to 0xBF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, c = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, c = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, c = lead & 0x07, min = 0x10000;
  } else {
    ++pos;
    return 0xFFFD;
  }
  // The last continuation byte sits at pos + extra, so a sequence is refused when that index
  // reaches the end of the text.
  if (pos + extra >= text.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (int i = 1; i <= extra; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    c = (c << 6) | (next & 0x3F);
  }
  // min refuses overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates and values above
  // 0x10FFFF are refused too, and each refusal advances one byte only.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += extra + 1;
  return c;
}

namespace {

bool is_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

void append_unicode_lower(std::string& out, std::string_view text) {
  // Marks where this call's output begins, so the fallback can drop what it already appended.
  const std::size_t start = out.size();
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 0x20 : byte);
      ++pos;
      continue;
    }
    // Character by character with the simple mapping, which equals the full one for every
    // character but two: capital I with dot (two characters in lower case) and capital sigma
    // (final form at a word's end). Texts holding either take the whole-text mapping.
    const std::size_t char_start = pos;
    const char32_t c = next_char(text, pos);
    if (c == 0x130 || c == 0x3A3) {
      // Drops the per-character output and lower-cases the whole text with GLib instead. The
      // unique_ptr frees GLib's string.
      out.resize(start);
      std::unique_ptr<gchar, decltype(&g_free)> lower(
          g_utf8_strdown(text.data(), static_cast<gssize>(text.size())), g_free);
      out += lower.get();
      return;
    }
    char32_t lower;
    if (c < 0x100) {  // Latin-1: capitals from U+00C0 to U+00DE (but U+00D7) sit 0x20 below
      lower = c >= 0xC0 && c <= 0xDE && c != 0xD7 ? c + 0x20 : c;
    } else {
      lower = static_cast<char32_t>(g_unichar_tolower(c));
    }
    // A genuine U+FFFD in the text takes three bytes. U+FFFD after a one-byte advance marks an
    // ill-formed byte, which is written as an encoded U+FFFD rather than copied.
    const bool ill_formed = c == 0xFFFD && pos - char_start == 1;
    if (lower == c && !ill_formed) {
      out.append(text.substr(char_start, pos - char_start));  // unchanged: the bytes as they were
    } else {
      append_utf8(out, lower);
    }
  }
}

std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_unicode_lower(out, text);
  return out;
}

std::string unicode_upper(std::string_view text) {
  // ASCII-only text is upper-cased byte by byte. Any other text goes whole to GLib's mapping.
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    }
    return out;
  }
  std::unique_ptr<gchar, decltype(&g_free)> upper(g_utf8_strup(text.data(), static_cast<gssize>(text.size())),
                                                  g_free);
  return std::string(upper.get());
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  // Counts bytes that are not continuation bytes (10xxxxxx), so "é" (C3 A9) counts once.
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

// The length is chosen from c alone: one byte below 0x80, two below 0x800, three below 0x10000,
// four above. U+00E9 gives C3 A9.
void append_utf8(std::string& out, char32_t c) {
  char bytes[4];
  std::size_t n = 0;
  if (c < 0x80) {
    bytes[n++] = static_cast<char>(c);
  } else if (c < 0x800) {
    bytes[n++] = static_cast<char>(0xC0 | (c >> 6));
    bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    bytes[n++] = static_cast<char>(0xE0 | (c >> 12));
    bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    bytes[n++] = static_cast<char>(0xF0 | (c >> 18));
    bytes[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
  }
  out.append(bytes, n);
}

}  // namespace velmora
