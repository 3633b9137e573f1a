/*
 * Sets WebKit's CPU-rendering variable when no render node exists and the user has not set it.
 */
#include "shell/desktop/page_rendering.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace velmora {

// A missing or unreadable folder counts as having no render node.
bool has_render_node(const std::filesystem::path& dri_folder) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(dri_folder, error), end; !error && it != end; it.increment(error)) {
    if (std::string_view(it->path().filename().native()).starts_with("renderD")) return true;
  }
  return false;
}

void choose_page_rendering(const std::filesystem::path& dri_folder) {
  if (std::getenv(cpu_rendering_variable) != nullptr) return;
  // With overwrite 0, setenv leaves any existing value untouched.
  if (!has_render_node(dri_folder)) ::setenv(cpu_rendering_variable, "1", 0);
}

}  // namespace velmora
