#pragma once
// EPUB 3 from the manuscript through pandoc, and the one cover image each book remembers
// (build/ebook_cover.path).
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "util/json.hpp"
#include "util/process.hpp"
#include "util/result.hpp"

namespace velmora {

struct CompileEbookResult {
  std::string output_path;  // the EPUB written
  std::string log;          // pandoc's standard output then its standard error, trimmed
};

Json to_json(const CompileEbookResult& result);

// The longest pandoc may run for one compilation. A real book compiles in seconds; a
// bibliography whose strings are each defined as two of the one before grows without end
// and would hold pandoc for hours.
inline constexpr std::chrono::milliseconds compile_time_limit = std::chrono::minutes(2);

// How one compilation may be ended before pandoc is done.
struct CompileControl {
  std::chrono::milliseconds time_limit = compile_time_limit;
  std::shared_ptr<ChildCancel> cancel;  // the author's "Annuler"
};

// What the author reads when pandoc ran past the limit, and when the compilation was cancelled.
std::string compile_time_limit_text(std::chrono::milliseconds limit);
inline constexpr const char* compile_cancelled_text = "Compilation annulée.";

// Filters a copy of the manuscript, adds the bibliography, runs pandoc in the book folder and
// answers the EPUB moved into build/. The copy, pandoc's filter and its output live in a
// private temporary folder removed whatever happens. pandoc runs once, under its sandbox: its
// reading and writing open no file but the copy and those handed to it. Only the book's own
// pictures reach the EPUB: each picture the text shows is checked (a plain relative path,
// beneath the book folder through no link leading out, a PNG, JPEG or GIF header) and copied
// for pandoc; every other one is left out and named in the log, as is a cover that fails the
// same checks. `language` is the book's language as the page knows it; it is the EPUB's
// language unless the manuscript names its own with "#+LANGUAGE:". pandoc is ended, with
// everything it started, at `control`'s time limit or cancel, and nothing is written to build/.
Result<CompileEbookResult> compile_ebook(const std::filesystem::path& book, const std::filesystem::path& manuscript,
                                         const std::optional<std::string>& cover_image,
                                         const std::optional<std::string>& bibliography,
                                         const std::optional<std::string>& language = std::nullopt,
                                         const CompileControl& control = {});

// Remembers `cover` (trimmed; empty means no cover) as the book's cover choice.
Result<void> save_cover_path(const std::filesystem::path& book, const std::string& cover);

// The remembered cover as a full path when it names a picture beneath the book folder;
// nothing otherwise.
std::optional<std::string> get_stored_cover(const std::filesystem::path& book);

// Why the cover `cover` (as typed: relative to the book or absolute) would not go into the
// EPUB, or nothing when it would (or when it is blank).
std::optional<std::string> cover_problem(const std::filesystem::path& book, const std::string& cover);

// The EPUB that `compile_ebook` writes for this book folder.
std::filesystem::path ebook_output_path(const std::filesystem::path& book);

}  // namespace velmora
