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

// How long a new Emacs is watched once started. One that cannot open a frame (a terminal
// Emacs without a terminal, a graphical one without a display) ends well within it, saying
// why; one still running by then has opened.
inline constexpr std::chrono::milliseconds emacs_start_watch{1000};

Result<void> open_in_emacs(const std::string& file_path,
                           std::chrono::milliseconds client_wait_limit = emacsclient_wait_limit,
                           std::chrono::milliseconds start_watch = emacs_start_watch);

}  // namespace velmora
