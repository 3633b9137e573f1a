#pragma once
// Every image file under a folder, for the cover search and the moodboard.
#include <string>
#include <vector>

#include "util/result.hpp"

namespace velmora {

// Paths of the files (links followed) under `dir`, at any depth, whose lower-cased extension
// is png, jpg, jpeg, gif, webp, svg or bmp, in ascending byte order. Only `dir` itself must
// be readable; anything unreadable below it is skipped. Each folder is walked once, however
// many links lead to it (so link cycles end), folders reached through links after the real
// ones, and the walk stops after a bounded number of folders and entries (a link to "/").
Result<std::vector<std::string>> list_images(const std::string& dir);

}  // namespace velmora
