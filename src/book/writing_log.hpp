#pragma once
// The writing log "suivi_livre.csv": one semicolon-separated row per snapshot of the book's
// counts. The page builds the row; this adds it at the end of the file.
#include <string>

#include "util/result.hpp"

namespace velmora {

// Adds `line` and a line feed at the end of the log, creating the file (but no folder) when
// it is missing. A log whose last row lacks its line feed gets one first, so two rows are
// never glued together. Errors are the system's text alone.
Result<void> append_suivi_line(const std::string& path, const std::string& line);

}  // namespace velmora
