#pragma once
// The local-file scheme: "velmora-file://localhost" followed by an absolute path whose
// segments are percent-encoded. The page builds these URLs; the shell turns them back into paths.
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr std::string_view local_file_scheme = "velmora-file";

// Decodes %XX escapes; nothing when an escape is malformed or decodes to a NUL byte.
std::optional<std::string> percent_decode(std::string_view text);

// The file path named by a request's (still encoded) path, or nothing when it is not an
// absolute path.
std::optional<std::string> local_file_path(std::string_view encoded_path);

}  // namespace velmora
