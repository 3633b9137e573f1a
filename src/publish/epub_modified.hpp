#pragma once
// pandoc writes the EPUB's modification time from its clock, and under --sandbox that clock
// stands at 1970: reading systems would list every compiled book as fifty years old.
#include <filesystem>

namespace velmora {

// Sets the modification time in `epub` (a file of the program's own) to now, when pandoc's
// sandbox left it at 1970. The package file is replaced in the archive by `zip`, which keeps
// the `mimetype` member first and stored as readers need it; `stage` is an empty folder of the
// program's own to lay the new package file out in. Where that cannot be done (no `zip`), the
// EPUB stays as pandoc wrote it: still a valid book, only dated 1970.
void stamp_epub_modified(const std::filesystem::path& epub, const std::filesystem::path& stage);

}  // namespace velmora
