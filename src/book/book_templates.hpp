#pragma once
// The starter files of a new book, one function per file, each returning the whole text.
// Every line ends with a line feed, the last one included.
#include <string>
#include <string_view>

namespace velmora::book_templates {

std::string livre_org(std::string_view title, std::string_view id);
std::string personnages_org(std::string_view title, std::string_view id);
// Makes its first plot's own id itself.
std::string intrigues_org(std::string_view id);
std::string notes_intention_org(std::string_view title, std::string_view id);
std::string taches_org(std::string_view title, std::string_view id);
// Also written by the page into a book that has no glossary yet.
std::string glossaire_org();
std::string suivi_livre_csv();
std::string references_bib();

}  // namespace velmora::book_templates

namespace velmora {

// A random version-4 UUID: 36 lower-case characters, 8-4-4-4-12 hexadecimal digits.
std::string new_uuid();

}  // namespace velmora
