#pragma once
// Small book folders for the encryption tests, and a way to compare two folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "support/temp_folder.hpp"
#include "util/process.hpp"

namespace velmora::testing {

namespace fs = std::filesystem;

inline std::string noise(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(generator());
  return out;
}

// A book with what tends to go wrong: hidden files, a .git folder, nested and empty folders,
// a name outside ASCII, a file larger than several age chunks, and a link to a file outside
// the book (stored as what it points to).
inline void make_book(const fs::path& book, const fs::path& outside) {
  put(book / "livre.org", "#+TITLE: Roman\n* Chapitre un\nIl était une fois.\n");
  put(book / ".cache_notes", "caché\n");
  put(book / ".git" / "HEAD", "ref: refs/heads/main\n");
  put(book / "notes" / "profond" / "idées.org", "* Idée\n");
  put(book / "images" / "couverture.jpg", noise(300 * 1024 + 17, 7));
  fs::create_directories(book / "vide");
  put(outside / "dehors.txt", "pointé par un lien\n");
  // A link inside the book is archived as what it points to.
  fs::create_symlink("notes/profond/idées.org", book / "lien.txt");
}

// Every entry under `folder` (links followed): relative path -> "<folder>", the content of a
// small file, or the size and a hash of a large one (so that a failure prints readably).
inline std::map<std::string, std::string> listing(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::follow_directory_symlink);
       it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().lexically_relative(folder).string();
    std::string content = fs::is_directory(it->path()) ? "<folder>" : slurp(it->path());
    if (content.size() > 200) {
      content = std::to_string(content.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(content));
    }
    entries[name] = content;
  }
  return entries;
}

// Runs a program; fails the test when it does not start or does not succeed.
inline ProcessOutput run_ok(std::vector<std::string> argv, std::optional<std::string> input = std::nullopt) {
  ProcessRequest request;
  request.argv = std::move(argv);
  request.stdin_data = std::move(input);
  auto output = run_process(request);
  EXPECT_TRUE(output.ok()) << request.argv[0];
  if (!output.ok()) return {};
  EXPECT_EQ(output->exit_code, 0) << request.argv[0] << " " << (request.argv.size() > 1 ? request.argv[1] : "") << ": "
                                  << output->stderr_text;
  return *output;
}

// The age tool with a passphrase typed on a terminal, where age reads it.
inline ProcessOutput age_on_tty(const std::string& passphrase, std::vector<std::string> arguments) {
  std::vector<std::string> argv{"python3", std::string(VELMORA_TEST_DIR) + "/publish/fixtures/age_on_tty.py", passphrase};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run_ok(std::move(argv));
}

}  // namespace velmora::testing
