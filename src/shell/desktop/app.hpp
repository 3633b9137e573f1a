#pragma once

namespace velmora {

// Builds the application from what the executable carries and runs the window's event loop.
// Never returns: the process exits with 0 when the window has closed and with 101 when the
// application cannot start (no display, no web view, a damaged built-in context).
[[noreturn]] void run();

}  // namespace velmora
