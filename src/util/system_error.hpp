#pragma once
#include <string>

namespace velmora {

// The operating system's message for an error number followed by "(os error N)", the form
// every error text of the program inserts: "No such file or directory (os error 2)".
std::string system_error_text(int error_number);

// The same for the current errno.
std::string last_system_error_text();

}  // namespace velmora
