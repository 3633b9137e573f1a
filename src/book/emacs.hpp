#pragma once
// Opening a book file in the author's Emacs: through a running server when there is one,
// else in a new Emacs.
#include <chrono>
#include <string>

#include "util/result.hpp"

namespace velmora {

// How long the window may wait for emacsclient. With a server it answers at once; without
// one it becomes the editor itself (its "-a emacs") and would hold the window for the whole
// editing session, so a client still running by then counts as opened.
inline constexpr std::chrono::milliseconds emacsclient_wait_limit{1500};

Result<void> open_in_emacs(const std::string& file_path,
                           std::chrono::milliseconds client_wait_limit = emacsclient_wait_limit);

}  // namespace velmora
