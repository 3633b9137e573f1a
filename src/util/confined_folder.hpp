#pragma once
// The one rule for the files the program reads into an export or writes by itself inside a
// book: a path counts only when it resolves beneath the book's folder, through no symbolic
// link that leads out of it. A book folder is often someone else's (a co-author's, a
// download), and a link planted in it must not carry the program's writes, or the author's
// private files, anywhere else.
//
// The files the author opens and edits go through the ordinary file commands instead: the
// author sees their text, and a link there is the author's own choice.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/atomic_replace.hpp"
#include "util/result.hpp"

namespace velmora {

// A folder held open by descriptor, so that every path below is judged against the folder
// itself even if its own path changes meanwhile.
class ConfinedFolder {
 public:
  // Opens the folder (links to it followed: the book folder itself may be a link).
  // Error: the system's text.
  static Result<ConfinedFolder> open(const std::filesystem::path& folder);

  ConfinedFolder(ConfinedFolder&& other) noexcept;
  ConfinedFolder& operator=(ConfinedFolder&& other) noexcept;
  ConfinedFolder(const ConfinedFolder&) = delete;
  ConfinedFolder& operator=(const ConfinedFolder&) = delete;
  ~ConfinedFolder();

  const std::filesystem::path& path() const { return path_; }
  int descriptor() const { return fd_; }

  // Where `relative` leads, relative to the folder ("" for the folder itself), following the
  // links met on the way as the system would, each judged by where it leads on disk (a link
  // whose text only looks inside, through another link to "..", is caught). Missing
  // components are taken as written. Nothing when the walk leaves the folder: an absolute
  // name, a ".." above the folder, a link out (an absolute link counts only when it names a
  // place inside), or more links than the system follows.
  std::optional<std::filesystem::path> resolve(const std::filesystem::path& relative) const;

  // Opens `relative` beneath the folder with open(2)'s `flags` and `mode`. Answers the
  // descriptor, or minus the error number: -EXDEV when the path leads out of the folder.
  // The resolved path is opened with openat2(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS), or by
  // a walk of openat(O_NOFOLLOW) calls where openat2 is missing, so a link swapped in after
  // the resolution makes the open fail instead of leading out.
  int open_beneath(const std::filesystem::path& relative, int flags, mode_t mode = 0) const;

  // The whole file at `relative`, read beneath the folder. Error: the refusal or system text.
  Result<std::string> read_file(const std::filesystem::path& relative) const;

  // Replaces the file at `relative` with `content` the way `write_file_atomically` does (a
  // temporary file beside it renamed over it; an existing file keeps its mode; a file the
  // user may not write is refused), after following the links that stay inside.
  // Error: the refusal text naming `relative`, or the system's text.
  Result<void> write_file(const std::filesystem::path& relative, std::string_view content) const;

  // The same with the content written by `fill`, and the options of `replace_in_folder` (a
  // replacement judged against what it displaces).
  Result<void> replace_file(const std::filesystem::path& relative, const FillFile& fill,
                            const ReplaceOptions& options = {}) const;

  // Creates a new file at `relative` holding `content`, never replacing anything there (a
  // dangling link inside the folder creates its target; one leading out is refused).
  Result<void> create_file(const std::filesystem::path& relative, std::string_view content, mode_t mode) const;

  // Creates the folder `relative` and the missing ones above it, beneath the folder.
  Result<void> make_folders(const std::filesystem::path& relative) const;

  // Moves the file `source` (a file of the program's own, anywhere) to `relative`. Whatever
  // entry stands at that name (a link above all) is replaced, never written through; the
  // folders above it must resolve beneath the folder.
  Result<void> move_into(const std::filesystem::path& source, const std::filesystem::path& relative) const;

 private:
  ConfinedFolder(int fd, std::filesystem::path path, std::string real_path);

  // Opens the folder that will hold `relative` (links inside followed) and sets `name` to the
  // entry's name in it. Answers the descriptor, or the refusal naming `relative`.
  Result<int> open_parent_beneath(const std::filesystem::path& relative, std::string& name) const;

  int fd_ = -1;
  std::filesystem::path path_;
  std::string real_path_;  // the folder's path with every link resolved, to place absolute links
};

// The text that refuses a path leading out of the book folder, naming it as shown.
std::string leads_out_of_book_text(std::string_view shown);

// Where `relative` leads when it names a symbolic link leading out of `folder` (followed
// through the links met on the way, as `ConfinedFolder::resolve` does): the place it ends at,
// links resolved as far as they exist. Nothing for anything else (a link that stays inside,
// a file, nothing at all).
std::optional<std::string> link_out_of_folder(const ConfinedFolder& folder, const std::filesystem::path& relative);

// The same, judged against the folder that holds `path`.
std::optional<std::string> link_out_of_folder(const std::filesystem::path& path);

// Where `relative` leads when it exists and leads out of `folder`, through a link of its own
// or through a folder on its way (a book's i18n/ folder linked elsewhere): the place, links
// resolved as far as they exist. Nothing for anything that stays inside or is not there.
std::optional<std::string> place_out_of_folder(const ConfinedFolder& folder, const std::filesystem::path& relative);

// The text that refuses to write through such a link without the author's yes.
std::string link_out_refused_text(std::string_view shown, std::string_view target);

// Copies what `fd` holds (from its start) into a new file at `destination` (mode 0600), made
// in a folder of the program's own.
Result<void> copy_descriptor_to(int fd, const std::filesystem::path& destination);

// Tests run every case twice: once through openat2, once through the walk used without it.
void use_component_walk_only(bool walk_only);

}  // namespace velmora
