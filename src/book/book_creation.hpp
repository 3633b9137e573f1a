#pragma once
// Making a new book: a folder inside a chosen parent, its working subfolders and the eight
// starter files, then the book as `load_book` sees it. A creation that fails part-way takes
// back what it made, so no half-made book is left behind and the same name can be retried.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "book/book_project.hpp"
#include "util/result.hpp"

namespace velmora {

// How each starter file reaches the disk; the command uses the atomic write.
using StarterFileWriter = std::function<Result<void>(const std::filesystem::path& path, std::string_view content)>;

Result<BookProject> create_book(const std::string& parent_dir, const std::string& book_name);
Result<BookProject> create_book(const std::string& parent_dir, const std::string& book_name,
                                const StarterFileWriter& write_starter_file);

}  // namespace velmora
