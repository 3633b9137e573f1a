#pragma once
// The one way the program puts a file in place. Its bytes go into a hidden temporary file
// beside the final name, are synced, and the temporary file then takes the name in one step:
// readers and crashes see the old file or the new one, never a mix. The folder is held open
// by descriptor, so a link swapped in for a folder on the way cannot move the write elsewhere,
// and the entry at the name is replaced, never written through.
//
// Every writer goes through here: the page's file commands, the writes confined to a book
// folder, the starter files, the pictures saved under a free name.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace velmora {

// Writes the new content into the temporary file's descriptor.
using FillFile = std::function<Result<void>(int fd)>;

// Judges the file a replacement displaced: its bytes, or nothing when there was none.
using AcceptReplaced = std::function<Result<void>(const std::optional<std::string>& replaced)>;

struct ReplaceOptions {
  // The new file's mode; without it, an existing regular file's mode (and owner, where the
  // system lets us), else the mode new files get.
  std::optional<mode_t> mode;
  // When set, the replacement stands only if this agrees with what the file held at the very
  // moment of the swap: the new file is swapped in, the displaced one read and judged, and put
  // back when refused (then this error is returned). Another program writing the file at any
  // time before the swap is therefore always seen. File systems that cannot swap two names
  // judge the file just before the rename instead.
  AcceptReplaced accept;
  // Told the whole path under which the displaced file was kept, when `accept` refused it and
  // it could not be put back (our file then stands at the name): the author must learn where
  // the other program's file is.
  std::function<void(const std::string& kept_path)> displaced_kept;
};

// Replaces (or creates) the entry `name` of the folder open at `folder` with what `fill`
// writes. A folder at the name fails with the system's text for EISDIR; an existing regular
// file the user may not write is refused with the system's text (the rename needs only the
// folder's permission, so without this check it would be replaced silently).
Result<void> replace_in_folder(int folder, const std::string& name, const FillFile& fill,
                               const ReplaceOptions& options = {});

// Makes a new file of mode `mode` holding what `fill` writes, and gives it the first name
// `name_of(1)`, `name_of(2)` ... `name_of(attempts)` at which nothing stands: nothing is ever
// replaced or written through (a dangling link included). The mode is set before any byte is
// written, so a private file is never readable by others, not even briefly. Answers the name
// taken; the system's text for EEXIST when every one is taken, or the failure's own text.
Result<std::string> create_in_folder(int folder, int attempts, const std::function<std::string(int)>& name_of,
                                     const FillFile& fill, mode_t mode);

// The same for one name and a content.
Result<void> create_in_folder(int folder, const std::string& name, std::string_view content, mode_t mode);

// The folder holding `path` (its parent, "." for a bare name), opened for the calls above.
// Answers the descriptor or the system's text; the caller closes it.
Result<int> open_parent_folder(const std::string& path);

// Mode bits that a new file gets from open(..., 0666): 0666 less the process umask.
mode_t default_new_file_mode();

}  // namespace velmora
