#pragma once
// EPUB 3 from the manuscript through pandoc, and the one cover image each book remembers
// (build/ebook_cover.path).
#include <filesystem>
#include <optional>
#include <string>

#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora {

struct CompileEbookResult {
  std::string output_path;  // the EPUB written
  std::string log;          // pandoc's standard output then its standard error, trimmed
};

Json to_json(const CompileEbookResult& result);

// Filters a copy of the manuscript into build/_export_livre.org, adds the bibliography,
// runs pandoc in the book folder and answers the EPUB in build/. The copy is removed
// whatever happens once it was written. `language` is the book's language as the page knows
// it; it is the EPUB's language unless the manuscript names its own with "#+LANGUAGE:".
Result<CompileEbookResult> compile_ebook(const std::filesystem::path& book, const std::filesystem::path& manuscript,
                                         const std::optional<std::string>& cover_image,
                                         const std::optional<std::string>& bibliography,
                                         const std::optional<std::string>& language = std::nullopt);

// Remembers `cover` (trimmed; empty means no cover) as the book's cover choice.
Result<void> save_cover_path(const std::filesystem::path& book, const std::string& cover);

// The remembered cover as a full path when it names an existing file; nothing otherwise.
std::optional<std::string> get_stored_cover(const std::filesystem::path& book);

// The EPUB that `compile_ebook` writes for this book folder.
std::filesystem::path ebook_output_path(const std::filesystem::path& book);

}  // namespace velmora
