/*
 * Builds the text of each starter file of a new book, along with the random ids that fill their
 * property drawers. new_uuid draws 16 bytes from the kernel, marks them as a version-4 UUID and
 * writes them out as hex. Each Org template except the glossary opens with id_drawer around the id
 * its caller passes, and intrigues_org also calls new_uuid for its first plot heading. The
 * templates keep no state, so they can be called in any order.
 */
#include "book/book_templates.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <random>

namespace velmora {

std::string new_uuid() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  // getrandom may fill fewer bytes than asked, so the loop resumes at the first unfilled byte; an
  // interrupted call (EINTR) is simply retried.
  while (filled < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      // Without the kernel's generator (very old kernels) the C++ one still gives fresh ids.
      std::random_device device;
      for (auto& b : bytes) b = static_cast<std::uint8_t>(device());
      break;
    }
  }
  // Keeps the low nibble and sets the high one to 4: a byte 0xAB becomes 0x4B, so the 15th
  // character of the text is always '4'.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  // Sets the top two bits to 10: 0xFF becomes 0xBF, so the character after the second dash is 8,
  // 9, a or b.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The dashes split 32 digits into 8-4-4-4-12, making the 36 characters reserved above.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0f];
  }
  return text;
}

}  // namespace velmora

namespace velmora::book_templates {
namespace {

// The file-level property drawer every starter Org file but the glossary opens with.
std::string id_drawer(std::string_view id) {
  std::string text = ":PROPERTIES:\n:ID:       ";
  text += id;
  text += "\n:END:\n";
  return text;
}

}  // namespace

std::string livre_org(std::string_view title, std::string_view id) {
  const std::string t(title);
  return id_drawer(id) +
         "#+title: livre " + t + "\n"
         "#+AUTHOR:(votre nom)\n"
         "#+EMAIL:votre.nom@example.com\n"
         "#+bibliography: references.bib\n"
         "#+BEGIN_EXPORT epub\n"
         ": title \"" + t + "\"\n"
         ": author \"Votre nom\"\n"
         ": language \"fr\"\n"
         ": encoding \"UTF-8\"\n"
         "#+END_EXPORT\n"
         "\n"
         "* Livre " + t + " :title:\n"
         "** Préface :title:\n"
         "\n"
         "** Introduction :title:\n"
         "\n"
         "** Chapitre 1 :title:\n"
         "\n";
}

std::string personnages_org(std::string_view title, std::string_view id) {
  return id_drawer(id) +
         "#+title: personnages de " + std::string(title) + "\n"
         "\n"
         "* Personnages\n"
         "** protagoniste\n"
         "- nom:\n"
         "- personnalité:\n"
         "- objectifs:\n"
         "- conflits:\n"
         "- évolution:\n"
         "- alias:\n";
}

// The id passed in goes to the file's drawer; the drawer under the plot heading gets a fresh id on
// each call.
std::string intrigues_org(std::string_view id) {
  return id_drawer(id) +
         "* Intrigues\n"
         "** Première intrigue 1-3\n" +
         id_drawer(new_uuid());
}

std::string notes_intention_org(std::string_view title, std::string_view id) {
  return id_drawer(id) +
         "#+title: notes d'intention de " + std::string(title) + "\n"
         "\n"
         "* Notes d'intention\n"
         "** Thématiques globales\n"
         "\n"
         "** Sources d'inspiration\n"
         "\n";
}

std::string taches_org(std::string_view title, std::string_view id) {
  const std::string t(title);
  return id_drawer(id) +
         "#+title: tâches " + t + "\n"
         "\n"
         "* Tâches du livre " + t + "\n"
         "** TODO lister les personnages de l'histoire\n"
         "** TODO définir les intrigues principales\n"
         "** TODO rédiger le premier chapitre\n";
}

// Its id is the fixed text glossaire-auto rather than a UUID, so every glossary made here carries
// the same id.
std::string glossaire_org() {
  return ":PROPERTIES:\n"
         ":ID:       glossaire-auto\n"
         ":END:\n"
         "#+title: Glossaire\n"
         "\n"
         "* Glossaire\n";
}

std::string suivi_livre_csv() { return "# date;mots;chapitres;personnages;intrigues;sous_chapitres;mots_personnages\n"; }

std::string references_bib() {
  return "% Bibliographie — export BibTeX depuis Zotero (Fichier → Exporter bibliothèque… → BibTeX)\n"
         "% Citation dans le livre : [@cle-2020] ou [voir @cle-2020, p. 42]\n"
         "\n";
}

}  // namespace velmora::book_templates
